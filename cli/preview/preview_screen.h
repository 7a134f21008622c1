// The preview's window on the desktop (SDL2: X11, or Wayland where the desktop has it): the
// clip's frame on top and, below it, the host window of the window layer (the effect's panel
// and the preview's bar), each window-layer pixel shown kUiScale times. A modal window of the
// window layer (colour chooser, range message) is shown over the middle, a tooltip beside the
// mouse. Mouse and keyboard become the window layer's messages, sent through its ordinary
// dispatch as the system would send them.
//
// Lives on the thread that owns the window layer's windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/preview/preview_frames.h"
#include "platform/gdi.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace lmx::cli {

class PreviewScreen {
 public:
  static constexpr int kUiScale = 2;
  // The largest frame shown at its own size; larger ones are shown smaller.
  static constexpr int kMaxFrameWidth = 1280;
  static constexpr int kMaxFrameHeight = 720;

  // What an event asks of the preview rather than of a window.
  enum class Request { kNone, kQuit, kEscape, kReturn, kTogglePlay, kStepBack, kStepForward };

  PreviewScreen() = default;
  PreviewScreen(const PreviewScreen&) = delete;
  PreviewScreen& operator=(const PreviewScreen&) = delete;
  ~PreviewScreen();

  // SDL's video without a window; false (with SDL's reason) when there is no display.
  static bool InitVideo(std::string* error);
  bool Open(int32_t frameWidth, int32_t frameHeight, HWND host, std::string* error);

  void SetTitle(const std::string& title);
  void ShowFrame(const ShownFrame& frame);
  // Draws everything; `modal` and `tooltip` may be null.
  void Present(HWND modal, HWND tooltip);

  // Waits up to `timeoutMs` for input, then handles all there is. Input for windows goes to
  // the tree of `root` (the host window, or the modal window while one is up); input to a
  // hidden or disabled window is dropped.
  Request Pump(HWND root, int timeoutMs);
  // Whether anything came in since the last Present (input, the window uncovered).
  bool Touched() const { return touched_; }

  // Where the mouse rests (host window coordinates) and since when; false outside it.
  bool MouseRest(POINT* point, uint32_t* sinceMs) const;
  bool Copy(const std::string& text);
  // Milliseconds since the video started, the clock of MouseRest.
  uint32_t NowMs() const;

 private:
  Request Handle(const SDL_Event& event, HWND root);
  // The window-layer window under a point of `root`, and the point in its client area.
  HWND WindowAt(HWND root, POINT* point) const;
  bool ToRoot(HWND root, int x, int y, POINT* point) const;
  void Upload(SDL_Texture** texture, int* width, int* height, const uint32_t* pixels, int w, int h,
              bool nearest);
  void Key(unsigned key, bool down);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;
  SDL_Texture* ui_ = nullptr;
  SDL_Texture* modal_ = nullptr;
  SDL_Texture* tip_ = nullptr;
  int frameTexW_ = 0, frameTexH_ = 0, uiW_ = 0, uiH_ = 0, modalW_ = 0, modalH_ = 0, tipW_ = 0,
      tipH_ = 0;
  int frameShownW_ = 0, frameShownH_ = 0;  // on screen
  int width_ = 0, height_ = 0;
  int uiTop_ = 0;
  int modalX_ = 0, modalY_ = 0;
  HWND host_ = nullptr;
  HWND pressed_ = nullptr;  // the window that got the button press
  int mouseX_ = -1, mouseY_ = -1;
  uint32_t mouseSince_ = 0;
  bool touched_ = true;
};

}  // namespace lmx::cli
