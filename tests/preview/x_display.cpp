#include "tests/preview/x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace lmx::testing {

namespace {
Display* Of(void* display) { return static_cast<Display*>(display); }
// Windows come and go while they are looked at; a vanished one is no error of the test.
int IgnoreError(Display*, XErrorEvent*) { return 0; }
}  // namespace

XDisplay::~XDisplay() { Close(); }

void XDisplay::Close() {
  if (display_) XCloseDisplay(Of(display_));
  display_ = nullptr;
}

bool XDisplay::Open(const std::string& name) {
  XSetErrorHandler(IgnoreError);
  display_ = XOpenDisplay(name.c_str());
  return display_ != nullptr;
}

unsigned long XDisplay::FindWindow(const std::string& prefix) {
  Display* d = Of(display_);
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      if (std::strncmp(name, prefix.c_str(), prefix.size()) == 0) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

std::string XDisplay::Title(unsigned long window) {
  char* name = nullptr;
  std::string title;
  if (window && XFetchName(Of(display_), window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

Shot XDisplay::Screenshot(unsigned long window) {
  Display* d = Of(display_);
  Shot shot;
  XWindowAttributes a;
  if (!window || !XGetWindowAttributes(d, window, &a)) return shot;
  XImage* image = XGetImage(d, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return shot;
  shot.width = a.width;
  shot.height = a.height;
  shot.pixels.resize(static_cast<size_t>(a.width) * a.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      shot.pixels[static_cast<size_t>(y) * a.width + x] =
          static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
  XDestroyImage(image);
  return shot;
}

}  // namespace lmx::testing
