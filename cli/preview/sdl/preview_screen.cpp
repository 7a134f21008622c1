/*
 * Draws the preview through SDL and turns SDL's input into window messages. InitVideo must succeed
 * before Open, and Open before frames are shown; ShowFrame only fills a texture, which Present
 * then draws together with the bitmaps of the host, modal and tooltip windows. Pump waits for
 * events and passes them to Handle, which either sends messages to a window under the given root
 * or returns a request for the caller. Present and the input side share the layout: where Present
 * puts the modal window is where ToRoot later looks for mouse clicks on it.
 */
#include "cli/preview/preview_screen.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/commctrl.h"

namespace lmx::cli {

namespace {

constexpr UINT kVkLeft = 0x25;
constexpr UINT kVkUp = 0x26;
constexpr UINT kVkRight = 0x27;
constexpr UINT kVkDown = 0x28;
constexpr UINT kVkDelete = 0x2E;
// The flags of a key release: a repeat count of 1, with the bits for "was down before" and "is
// being released" set.
constexpr LPARAM kKeyUpFlags = static_cast<LPARAM>(0xC0000001u);

// SDL wakes its own event wait with an event sent over a second display connection, and answers
// clipboard requests with events to the asking window. The server may take a window's
// destruction before such an event (ours at exit, another program's at any time), and Xlib's
// default handler would then end the process with status 1 over an event nobody needs. That one
// error is forgiven; every other still reaches the handler before. It is set before SDL starts,
// because SDL puts back at its end the handler it found.
struct XErrorRecord {  // Xlib's XErrorEvent, whose layout is part of its ABI
  int type;
  void* display;
  unsigned long resource;
  unsigned long serial;
  unsigned char errorCode;
  unsigned char requestCode;
  unsigned char minorCode;
};
using XErrorHandler = int (*)(void*, XErrorRecord*);
// Null until ForgiveLateEvents has replaced a handler; ForgiveLateEvent passes on to it the errors
// it does not swallow.
XErrorHandler previousXErrorHandler = nullptr;

int ForgiveLateEvent(void* display, XErrorRecord* error) {
  constexpr unsigned char kBadWindow = 3;
  constexpr unsigned char kSendEvent = 25;
  if (error->errorCode == kBadWindow && error->requestCode == kSendEvent) return 0;
  return previousXErrorHandler ? previousXErrorHandler(display, error) : 0;
}

void ForgiveLateEvents() {
  const char* display = std::getenv("DISPLAY");
  // Without an X display there is no X error handler to replace, as on a desktop with Wayland
  // alone.
  if (!display || !*display) return;
  // Kept loaded: SDL loads the same library, and the handler lives in it.
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY);
  if (!x11) return;
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"))) {
    const XErrorHandler before = set(ForgiveLateEvent);
    // On a second call Xlib hands back our own handler. Storing that as the previous one would
    // make ForgiveLateEvent call itself without end.
    if (before != ForgiveLateEvent) previousXErrorHandler = before;
  }
}

// Input reaches only a window that is shown and enabled all the way up.
bool TakesInput(HWND window) {
  if (!window || !IsWindowVisible(window)) return false;
  // IsWindowEnabled tells only a window's own state, so a control in a disabled dialog is found by
  // asking each parent in turn.
  for (HWND w = window; w; w = GetAncestor(w, GA_PARENT)) {
    if (!IsWindowEnabled(w)) return false;
  }
  return true;
}

bool IsEdit(HWND window) {
  // The control is asked what it handles instead of being known by its class name: one that
  // accepts EM_SETSEL is treated as an edit.
  return window && (SendMessageA(window, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0;
}

bool IsButton(HWND window) {
  return window && (SendMessageA(window, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) != 0;
}

bool InTree(HWND root, HWND window) { return window && (window == root || IsChild(root, window)); }

// A dialog gives a control that takes the focus from the keyboard its whole text selected.
void FocusControl(HWND control) {
  SetFocus(control);
  // The focus is read back first, so the text is selected only if the control really took it. The
  // range 0 to -1 means the whole text.
  if (GetFocus() == control && IsEdit(control)) SendMessageA(control, EM_SETSEL, 0, -1);
}

LPARAM PointParam(POINT p) {
  // Each coordinate is cut to 16 signed bits, so -1 travels as 0xFFFF and is read back as -1 by a
  // receiver that sign-extends it.
  return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(p.x)),
                    static_cast<WORD>(static_cast<int16_t>(p.y)));
}

// The origin of `window` inside `root`'s client area.
POINT OriginIn(HWND root, HWND window) {
  // Window rectangles are subtracted, not client ones, so the result fits client coordinates only
  // where a window's client area starts at its top left corner.
  RECT r, rr;
  GetWindowRect(window, &r);
  GetWindowRect(root, &rr);
  return {r.left - rr.left, r.top - rr.top};
}

}  // namespace

PreviewScreen::~PreviewScreen() {
  // Textures belong to the renderer and the renderer to the window, so they go in that order. The
  // members may still be null when Open failed or was not called.
  for (SDL_Texture* t : {frame_, ui_, modal_, tip_}) {
    if (t) SDL_DestroyTexture(t);
  }
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_Quit();
}

bool PreviewScreen::InitVideo(std::string* error) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  // A driver named in SDL_VIDEODRIVER is tried even without a display, since it may not need one.
  if ((!x11 || !*x11) && (!wayland || !*wayland) && (!chosen || !*chosen)) {
    *error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  // Ctrl-C in the terminal is the command's own; the software renderer shows every pixel as
  // it was made. SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION in the environment still
  // choose otherwise.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
  // The window's own framebuffer (shared memory on X11), not one drawn through OpenGL.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  ForgiveLateEvents();
  if (SDL_Init(SDL_INIT_VIDEO) == 0) {
    // A desktop's window, not one of SDL's windows without a screen, unless asked for.
    const char* driver = SDL_GetCurrentVideoDriver();
    if ((chosen && *chosen) ||
        (driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0)))
      return true;
    *error = std::string("no X11 or Wayland display, only SDL's ") + (driver ? driver : "none");
    SDL_Quit();
    return false;
  }
  *error = SDL_GetError();
  // The caller gets a reason even when SDL left none.
  if (error->empty()) *error = "no video device";
  return false;
}

bool PreviewScreen::Open(int32_t frameWidth, int32_t frameHeight, HWND host, std::string* error) {
  host_ = host;
  // The tighter limit decides and 1.0 keeps small frames from growing: 1280x1440 gives min(1, 1,
  // 0.5) and is shown as 640x720. Both sizes must be above zero, as they are divisors.
  const double scale = std::min({1.0, static_cast<double>(kMaxFrameWidth) / frameWidth,
                                 static_cast<double>(kMaxFrameHeight) / frameHeight});
  // A very narrow frame would round to nothing: 1x10000 scales by 0.072, and its width of 0 is
  // raised to 1.
  frameShownW_ = std::max(1, static_cast<int>(frameWidth * scale));
  frameShownH_ = std::max(1, static_cast<int>(frameHeight * scale));
  RECT client;
  GetClientRect(host, &client);
  uiTop_ = frameShownH_;
  // With a frame shown at 640x360 and a host client area of 400x100, the window is 800 wide and
  // 360 + 200 = 560 high.
  width_ = std::max(frameShownW_, static_cast<int>(client.right) * kUiScale);
  height_ = frameShownH_ + static_cast<int>(client.bottom) * kUiScale;
  window_ = SDL_CreateWindow("lmxfire preview", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             width_, height_, SDL_WINDOW_SHOWN);
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  // The renderer also stays null when the window could not be made, so this one test covers both
  // failures. A window already made is left to the destructor.
  if (!renderer_) {
    *error = SDL_GetError();
    return false;
  }
  // Makes SDL send SDL_TEXTINPUT events, from which Handle takes the characters typed into edits.
  SDL_StartTextInput();
  return true;
}

void PreviewScreen::SetTitle(const std::string& title) {
  SDL_SetWindowTitle(window_, title.c_str());
}

void PreviewScreen::Upload(SDL_Texture** texture, int* width, int* height, const uint32_t* pixels,
                           int w, int h, bool nearest) {
  // The texture is kept while the size stays the same. After a failed creation the pointer is
  // null, so the next call tries again whatever the size.
  if (!*texture || *width != w || *height != h) {
    if (*texture) SDL_DestroyTexture(*texture);
    *texture =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!*texture) return;
    SDL_SetTextureBlendMode(*texture, SDL_BLENDMODE_NONE);
    // Set only when the texture is made, so a caller's choice of `nearest` must not change while
    // the size stays the same. ShowFrame derives it from the size, and the others pass true.
    SDL_SetTextureScaleMode(*texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    *width = w;
    *height = h;
  }
  // The pitch is in bytes and assumes rows without padding: 100 pixels make 400 bytes.
  SDL_UpdateTexture(*texture, nullptr, pixels, w * static_cast<int>(sizeof(uint32_t)));
}

void PreviewScreen::ShowFrame(const ShownFrame& frame) {
  // A frame at its own size is copied pixel for pixel; one that is shown smaller is smoothed.
  const bool ownSize = frame.width == frameShownW_ && frame.height == frameShownH_;
  Upload(&frame_, &frameTexW_, &frameTexH_, frame.pixels.data(), frame.width, frame.height,
         ownSize);
}

void PreviewScreen::Present(HWND modal, HWND tooltip) {
  SDL_SetRenderDrawColor(renderer_, 40, 40, 40, 255);
  // The whole window is drawn anew, because SDL does not promise to keep the back buffer after a
  // present. Later copies cover earlier ones, so the order runs from the picture up to the
  // tooltip.
  SDL_RenderClear(renderer_);
  if (frame_) {
    // In the middle of a window the panel makes wider.
    SDL_Rect at = {(width_ - frameShownW_) / 2, 0, frameShownW_, frameShownH_};
    SDL_RenderCopy(renderer_, frame_, nullptr, &at);
  }
  WindowBitmap bitmap{};
  // Lets a pending repaint happen first, so that the bitmap read next is up to date.
  UpdateWindow(host_);
  if (GetWindowBitmap(host_, &bitmap)) {
    Upload(&ui_, &uiW_, &uiH_, bitmap.pixels, bitmap.width, bitmap.height, true);
    SDL_Rect at = {0, uiTop_, bitmap.width * kUiScale, bitmap.height * kUiScale};
    SDL_RenderCopy(renderer_, ui_, nullptr, &at);
  }
  if (modal && IsWindow(modal)) {
    UpdateWindow(modal);
    if (GetWindowBitmap(modal, &bitmap)) {
      Upload(&modal_, &modalW_, &modalH_, bitmap.pixels, bitmap.width, bitmap.height, true);
      // Kept in members because ToRoot needs them to map clicks, so the modal window must have
      // been presented before input to it is mapped. In a window 800 wide, a modal of 200 pixels
      // is shown 400 wide at x = 200.
      modalX_ = (width_ - bitmap.width * kUiScale) / 2;
      modalY_ = std::max(0, (height_ - bitmap.height * kUiScale) / 2);
      SDL_Rect at = {modalX_, modalY_, bitmap.width * kUiScale, bitmap.height * kUiScale};
      SDL_RenderCopy(renderer_, modal_, nullptr, &at);
    }
  }
  if (tooltip && IsWindow(tooltip)) {
    UpdateWindow(tooltip);
    if (GetWindowBitmap(tooltip, &bitmap)) {
      Upload(&tip_, &tipW_, &tipH_, bitmap.pixels, bitmap.width, bitmap.height, true);
      // Centred on the mouse and pushed back inside the window: at mouse x 10 a tooltip 100 wide
      // would start at -40 and is moved to 0. For one wider than the window, the upper limit is
      // raised to 0, as std::clamp needs its limits in order.
      const int w = bitmap.width * kUiScale, h = bitmap.height * kUiScale;
      // Above the mouse, as the panel is at the bottom of the window.
      SDL_Rect at = {std::clamp(mouseX_ - w / 2, 0, std::max(0, width_ - w)),
                     std::max(0, mouseY_ - h - 8), w, h};
      SDL_RenderCopy(renderer_, tip_, nullptr, &at);
    }
  }
  SDL_RenderPresent(renderer_);
  touched_ = false;
}

bool PreviewScreen::ToRoot(HWND root, int x, int y, POINT* point) const {
  RECT client;
  if (!GetClientRect(root, &client)) return false;
  // A root other than the host is taken to be the modal window at the place where Present last
  // drew it.
  const int left = root == host_ ? 0 : modalX_;
  const int top = root == host_ ? uiTop_ : modalY_;
  // Tested before dividing, because integer division rounds toward zero: one pixel left of the
  // edge, -1 / 2 would give 0 and count as inside.
  if (x < left || y < top) return false;
  // With the host at uiTop_ 360, the mouse at (101, 375) becomes the point (50, 7).
  point->x = (x - left) / kUiScale;
  point->y = (y - top) / kUiScale;
  return point->x < client.right && point->y < client.bottom;
}

HWND PreviewScreen::WindowAt(HWND root, POINT* point) const {
  HWND window = root;
  for (;;) {
    HWND child = ChildWindowFromPoint(window, *point);
    // ChildWindowFromPoint returns the window itself when no child lies there, which ends the
    // descent. It also returns hidden children, where the descent stops at the parent, and
    // disabled ones, which TakesInput turns away later.
    if (!child || child == window || !IsWindowVisible(child)) return window;
    const POINT origin = OriginIn(window, child);
    // The point moves along with the descent, so the caller ends up with coordinates inside the
    // window returned.
    point->x -= origin.x;
    point->y -= origin.y;
    window = child;
  }
}

bool PreviewScreen::MouseRest(POINT* point, uint32_t* sinceMs) const {
  // After the mouse has left the window its position is -1, -1, which ToRoot refuses.
  if (!ToRoot(host_, mouseX_, mouseY_, point)) return false;
  *sinceMs = mouseSince_;
  return true;
}

bool PreviewScreen::Copy(const std::string& text) {
  return SDL_HasClipboardText() >= 0 && SDL_SetClipboardText(text.c_str()) == 0;
}

uint32_t PreviewScreen::NowMs() const { return SDL_GetTicks(); }

void PreviewScreen::Key(unsigned key, bool down) {
  HWND focus = GetFocus();
  if (!focus) return;
  if (!down) {
    SendMessageA(focus, WM_KEYUP, key, kKeyUpFlags);
    return;
  }
  SendMessageA(focus, WM_KEYDOWN, key, 1);
  // SDL sends no text event for Return and Backspace, so their character message is made here. The
  // key message may have destroyed the window, hence the check.
  if ((key == VK_RETURN || key == VK_BACK) && IsWindow(focus)) SendMessageA(focus, WM_CHAR, key, 1);
}

PreviewScreen::Request PreviewScreen::Pump(HWND root, int timeoutMs) {
  SDL_Event event;
  // Only the first event is waited for. The rest are polled until one yields a request; those
  // behind it stay queued for the next call.
  if (!SDL_WaitEventTimeout(&event, timeoutMs)) return Request::kNone;
  touched_ = true;
  Request request = Handle(event, root);
  while (request == Request::kNone && SDL_PollEvent(&event)) request = Handle(event, root);
  return request;
}

PreviewScreen::Request PreviewScreen::Handle(const SDL_Event& event, HWND root) {
  const bool modal = root != host_;
  // Read once, before the event is handled; code below that sends several messages checks again
  // that the window still exists.
  HWND focus = GetFocus();
  const bool focusHere = InTree(root, focus);
  switch (event.type) {
    case SDL_QUIT:
      return Request::kQuit;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) return Request::kQuit;
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) mouseX_ = mouseY_ = -1;
      return Request::kNone;
    case SDL_MOUSEMOTION:
      mouseX_ = event.motion.x;
      mouseY_ = event.motion.y;
      // Each movement restarts the time that MouseRest reports.
      mouseSince_ = SDL_GetTicks();
      return Request::kNone;
    case SDL_MOUSEBUTTONDOWN: {
      if (event.button.button != SDL_BUTTON_LEFT) return Request::kNone;
      POINT p;
      if (!ToRoot(root, event.button.x, event.button.y, &p)) {
        // A click beside a modal window, or beside the panel below the picture, does nothing. What
        // remains is the picture's strip, including the margins next to a narrow picture.
        if (modal || event.button.y >= uiTop_) return Request::kNone;
        // A click on the picture takes the keys back from the panel's fields.
        if (focusHere) SetFocus(nullptr);
        return Request::kTogglePlay;
      }
      HWND target = WindowAt(root, &p);
      if (!TakesInput(target)) return Request::kNone;
      // An edit takes the focus with its text selected and gets no button message; pressed_ is not
      // set, so it gets no release either.
      if (IsEdit(target)) {
        FocusControl(target);
        return Request::kNone;
      }
      // Stored before the message is sent, so that a release handled while the press is still
      // being processed finds its window.
      pressed_ = target;
      SendMessageA(target, WM_LBUTTONDOWN, 1 /* MK_LBUTTON */, PointParam(p));
      return Request::kNone;
    }
    case SDL_MOUSEBUTTONUP: {
      if (event.button.button != SDL_BUTTON_LEFT || !pressed_) return Request::kNone;
      HWND target = pressed_;
      pressed_ = nullptr;
      // The pressed window may be gone, or lie outside the current root because a modal window has
      // come up since; the release is then dropped.
      if (!IsWindow(target) || !InTree(root, target)) return Request::kNone;
      // The release goes to the window that got the press, wherever the mouse is now. Outside the
      // root it carries -1, -1, a point outside the client area, so the control can tell that the
      // mouse has left it.
      POINT p = {-1, -1};
      if (ToRoot(root, event.button.x, event.button.y, &p)) {
        const POINT origin = OriginIn(root, target);
        p.x -= origin.x;
        p.y -= origin.y;
      }
      SendMessageA(target, WM_LBUTTONUP, 0, PointParam(p));
      return Request::kNone;
    }
    case SDL_TEXTINPUT:
      if (!focusHere || !IsEdit(focus)) return Request::kNone;
      // SDL's text is UTF-8 and is sent byte by byte, so a two-byte character makes two messages.
      // The cast keeps bytes above 127 from becoming negative, and the loop ends if a message
      // destroys the edit.
      for (const char* c = event.text.text; *c && IsWindow(focus); ++c)
        SendMessageA(focus, WM_CHAR, static_cast<unsigned char>(*c), 1);
      return Request::kNone;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = event.type == SDL_KEYDOWN;
      const SDL_Keycode key = event.key.keysym.sym;
      const bool ctrl = (event.key.keysym.mod & KMOD_CTRL) != 0;
      // Tested before the focus and the modal state are looked at, so these keys quit from a field
      // or a modal window too.
      if (down && ctrl && (key == SDLK_c || key == SDLK_q)) return Request::kQuit;
      // Escape in a field gives the keys back to the picture; otherwise it ends the preview.
      if (key == SDLK_ESCAPE && down && !modal && focusHere && IsEdit(focus)) {
        SetFocus(nullptr);
        return Request::kNone;
      }
      if (key == SDLK_ESCAPE) return down ? Request::kEscape : Request::kNone;
      if (modal && (key == SDLK_RETURN || key == SDLK_KP_ENTER) && !IsEdit(focus))
        return down ? Request::kReturn : Request::kNone;
      if (!focusHere) {
        // While no control has the focus, Tab or Return moves it to the panel's first tab stop.
        // The panel is taken to be the host's first child.
        if (down && !modal && (key == SDLK_TAB || key == SDLK_RETURN)) {
          HWND panel = GetWindow(root, GW_CHILD);
          if (HWND first = GetNextDlgTabItem(panel, nullptr, FALSE)) FocusControl(first);
        }
        if (down && !modal && key == SDLK_SPACE) return Request::kTogglePlay;
        if (down && !modal && (key == SDLK_LEFT || key == SDLK_RIGHT))
          return key == SDLK_LEFT ? Request::kStepBack : Request::kStepForward;
        return Request::kNone;
      }
      switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
          Key(VK_RETURN, down);
          // The edit sees Return first, so it can act on its text before the caller learns of the
          // request.
          return modal && down ? Request::kReturn : Request::kNone;
        case SDLK_BACKSPACE:
          Key(VK_BACK, down);
          return Request::kNone;
        case SDLK_DELETE:
          Key(kVkDelete, down);
          return Request::kNone;
        case SDLK_TAB:
          if (down) {
            // The tab order is walked among the controls of the focused control's parent, on the
            // press only; Shift walks it backward.
            HWND dialog = GetAncestor(focus, GA_PARENT);
            const bool back = (event.key.keysym.mod & KMOD_SHIFT) != 0;
            if (HWND next = GetNextDlgTabItem(dialog, focus, back ? TRUE : FALSE))
              FocusControl(next);
          }
          return Request::kNone;
        case SDLK_UP:
        case SDLK_DOWN: {
          // An edit with a spin that takes the arrow keys moves the spin.
          HWND spin = GetWindow(focus, GW_HWNDNEXT);
          if (down && IsEdit(focus) && spin &&
              reinterpret_cast<HWND>(SendMessageA(spin, UDM_GETBUDDY, 0, 0)) == focus) {
            RECT r;
            GetClientRect(spin, &r);
            // A point in the middle of the upper or lower half stands for the arrow: in a spin 20
            // high, y is 5 for up and 15 for down.
            const POINT at = {r.right / 2, key == SDLK_UP ? r.bottom / 4 : r.bottom * 3 / 4};
            SendMessageA(spin, WM_LBUTTONDOWN, 1, PointParam(at));
            // Completes the click at the same point, unless the press destroyed the spin.
            if (IsWindow(spin)) SendMessageA(spin, WM_LBUTTONUP, 0, PointParam(at));
          } else if (down) {
            Key(key == SDLK_UP ? kVkUp : kVkDown, true);
          }
          return Request::kNone;
        }
        case SDLK_SPACE:
          if (IsEdit(focus)) return Request::kNone;  // typed as text
          // The click is sent on the press, so the button needs no release and holding focus on it
          // keeps Space from toggling play.
          if (down && IsButton(focus)) {
            SendMessageA(focus, BM_CLICK, 0, 0);
            return Request::kNone;
          }
          return down && !modal ? Request::kTogglePlay : Request::kNone;
        case SDLK_LEFT:
        case SDLK_RIGHT:
          if (!IsEdit(focus) && !modal && down)
            return key == SDLK_LEFT ? Request::kStepBack : Request::kStepForward;
          // Reached for an edit, for a modal window, and for releases; in an edit the arrows thus
          // go to the text and do not step frames.
          Key(key == SDLK_LEFT ? kVkLeft : kVkRight, down);
          return Request::kNone;
        default:
          return Request::kNone;
      }
    }
  }
  return Request::kNone;
}

}  // namespace lmx::cli
