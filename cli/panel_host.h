// The effect's own parameter panel, hosted as a host hosts it: an effect object of its own,
// created through the registry, handed a copy of the clip's blocks, and asked for its panel
// (CreatePanel) inside a top-level window of the window layer, which paints it offscreen.
//
// Everything here runs on the thread that created it (the panel's user-interface thread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host_objects.h"
#include "platform/gdi.h"

namespace lmx::cli {

// The blocks the panel edits: one global block and one key block. Every EndEdit from the
// panel reports the payload bytes of both to `onCommit`.
class PanelParamStore final : public IParamStore {
 public:
  using CommitHandler = std::function<void(const uint8_t* global, uint32_t globalSize,
                                           const uint8_t* key, uint32_t keySize)>;

  LMX_HOST_OWNED_UNKNOWN
  STDMETHOD(GetBlocks)
  (int32_t instanceId, IParamBlockHolder** global, IParamBlockHolder** key) override;
  STDMETHOD(BeginEdit)
  (int32_t instanceId, IParamBlockHolder** global, IParamBlockHolder** key) override;
  STDMETHOD(EndEdit)
  (int32_t instanceId, IParamBlockHolder* global, IParamBlockHolder* key) override;

  host::ParamBlockHolder global;
  host::ParamBlockHolder key;
  int32_t instanceId = 0;
  CommitHandler onCommit;
  int commits = 0;

 private:
  volatile LONG refs_ = 1;
};

class PanelHost {
 public:
  // The gap between the host window's edge and the panel.
  static constexpr int kMargin = 4;

  PanelHost() = default;
  PanelHost(const PanelHost&) = delete;
  PanelHost& operator=(const PanelHost&) = delete;
  ~PanelHost();

  // Creates the effect object (COM initialised on this thread, the effect registered), hands
  // it `context` and copies of the blocks, and shows its panel in a new host window that
  // leaves `extraHeight` pixels below the panel for the host's own controls. `hostProc`
  // (optional) sees the host window's messages first; answering true ends their handling.
  HRESULT Open(IHostContext* context, const host::ParamBlockHolder& global,
               const host::ParamBlockHolder& key, int extraHeight,
               std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> hostProc = nullptr);
  // The panel shows the values of another key block (the frame on screen), as a host's panel
  // follows its position: its own key block takes them and SetParameters refreshes it.
  HRESULT ShowKey(const std::vector<uint8_t>& keyBlock);
  // Destroys the panel (DestroyPanel), the window and the effect object.
  void Close();

  // Whether Open failed for want of a window: Windows makes none without a desktop to put it
  // on (Wine without a display), although the panel itself is drawn off-screen.
  bool noWindow() const { return noWindow_; }
  HWND window() const { return window_; }
  HWND panel() const { return panel_; }
  RECT panelRect() const;  // in the host window
  IPluginPanel* plugin() const { return panelInterface_; }
  PanelParamStore& store() { return store_; }

  // Paints what is invalid (everything when `all`); the host window's bitmap afterwards.
  bool Paint(bool all, WindowBitmap* bitmap);
  // The control's description and short name from the module's string table ("" if none).
  std::string ControlText(int32_t controlId, bool shortName) const;

 private:
  static LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  IImagePlugin* plugin_ = nullptr;
  IPluginPanel* panelInterface_ = nullptr;
  host::ClipInfo clip_;
  PanelParamStore store_;
  HWND window_ = nullptr;
  HWND panel_ = nullptr;
  bool panelCreated_ = false;
  bool noWindow_ = false;
  std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> hostProc_;
};

// The panel's window as a 24-bit picture (blue, green, red), each pixel `scale` x `scale`.
host::Picture BitmapPicture(const WindowBitmap& bitmap, int32_t scale);

}  // namespace lmx::cli
