#include "tests/preview/x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::string XServer::Start() {
  // The server tells the display it took through a pipe.
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  return number.empty() ? "" : ":" + number;
}

void XServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace lmx::testing
