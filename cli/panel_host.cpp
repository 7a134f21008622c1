#include "cli/panel_host.h"

#include <cstring>

#include "host/effect_client.h"
#include "platform/commctrl.h"
#include "platform/gdi.h"
#include "platform/strings.h"

namespace lmx::cli {

namespace {

constexpr char kHostClass[] = "LmxPanelHost";
constexpr char kHostProp[] = "lmxHost";

}  // namespace

// ---- PanelParamStore ----

HRESULT PanelParamStore::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown)) {
    *object = static_cast<IParamStore*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT PanelParamStore::GetBlocks(int32_t id, IParamBlockHolder** g, IParamBlockHolder** k) {
  if (!g || !k) return E_POINTER;
  if (id != instanceId) return E_INVALIDARG;
  *g = &global;
  *k = &key;
  return S_OK;
}

HRESULT PanelParamStore::BeginEdit(int32_t id, IParamBlockHolder** g, IParamBlockHolder** k) {
  if (id != instanceId) return E_INVALIDARG;
  if (g) *g = &global;
  if (k) *k = &key;
  return S_OK;
}

HRESULT PanelParamStore::EndEdit(int32_t id, IParamBlockHolder*, IParamBlockHolder*) {
  if (id != instanceId) return E_INVALIDARG;
  ++commits;
  if (onCommit) {
    uint32_t globalSize = 0, keySize = 0;
    const uint8_t* g = global.Payload(&globalSize);
    const uint8_t* k = key.Payload(&keySize);
    if (g && k) onCommit(g, globalSize, k, keySize);
  }
  return S_OK;
}

// ---- PanelHost ----

PanelHost::~PanelHost() { Close(); }

LRESULT CALLBACK PanelHost::HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<PanelHost*>(GetPropA(window, kHostProp));
  LRESULT result = 0;
  if (self && self->hostProc_ && self->hostProc_(window, message, wParam, lParam, &result))
    return result;
  return DefWindowProcA(window, message, wParam, lParam);
}

HRESULT PanelHost::Open(IHostContext* context, const host::ParamBlockHolder& global,
                        const host::ParamBlockHolder& key, int extraHeight,
                        std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> hostProc) {
  hostProc_ = std::move(hostProc);
  InitCommonControls();
  WNDCLASSA wc = {};
  wc.lpfnWndProc = HostProc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kHostClass;
  RegisterClassA(&wc);  // already there when a second host opens in the same process

  store_.global.CopyFrom(global);
  store_.key.CopyFrom(key);
  store_.instanceId = 1;
  HRESULT hr = host::CreateImagePlugin(CLSID_LmxFire, &plugin_);
  if (FAILED(hr)) return hr;
  if (!plugin_) return E_POINTER;
  hr = plugin_->QueryInterface(IID_IPluginPanel, reinterpret_cast<void**>(&panelInterface_));
  if (FAILED(hr)) return hr;
  if (!panelInterface_) return E_NOINTERFACE;
  hr = plugin_->SetHostContext(context, &clip_, &store_, store_.instanceId);
  if (SUCCEEDED(hr)) hr = panelInterface_->SetParameters(&store_.global, &store_.key);
  if (FAILED(hr)) return hr;

  window_ = CreateWindowExA(0, kHostClass, "lmxfire", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr,
                            nullptr, nullptr, nullptr);
  if (!window_) {
    noWindow_ = true;
    return E_FAIL;
  }
  SetPropA(window_, kHostProp, this);
  hr = panelInterface_->CreatePanel(window_);
  if (FAILED(hr)) return hr;
  panelCreated_ = true;
  panel_ = GetWindow(window_, GW_CHILD);
  if (!panel_) return E_FAIL;
  RECT r;
  GetClientRect(panel_, &r);
  MoveWindow(panel_, kMargin, kMargin, r.right, r.bottom, TRUE);
  MoveWindow(window_, 0, 0, r.right + 2 * kMargin, r.bottom + 2 * kMargin + extraHeight, TRUE);
  return S_OK;
}

HRESULT PanelHost::ShowKey(const std::vector<uint8_t>& keyBlock) {
  if (!panelInterface_) return E_FAIL;
  HRESULT hr = store_.key.SetSize(static_cast<uint32_t>(keyBlock.size()));
  ParamBlock* block = nullptr;
  if (SUCCEEDED(hr)) hr = store_.key.GetBlock(&block);
  if (FAILED(hr)) return hr;
  std::memcpy(block, keyBlock.data(), keyBlock.size());
  return panelInterface_->SetParameters(&store_.global, &store_.key);
}

void PanelHost::Close() {
  if (panelInterface_) {
    if (panelCreated_) panelInterface_->DestroyPanel();
    panelInterface_->Release();
    panelInterface_ = nullptr;
  }
  panelCreated_ = false;
  panel_ = nullptr;
  if (window_ && IsWindow(window_)) {
    RemovePropA(window_, kHostProp);
    DestroyWindow(window_);
  }
  window_ = nullptr;
  if (plugin_) plugin_->Release();
  plugin_ = nullptr;
}

RECT PanelHost::panelRect() const {
  RECT r = {0, 0, 0, 0};
  if (!panel_) return r;
  GetClientRect(panel_, &r);
  return {kMargin, kMargin, kMargin + r.right, kMargin + r.bottom};
}

bool PanelHost::Paint(bool all, WindowBitmap* bitmap) {
  if (!window_) return false;
  if (all)
    RedrawWindow(window_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  else
    UpdateWindow(window_);
  return GetWindowBitmap(window_, bitmap);
}

std::string PanelHost::ControlText(int32_t controlId, bool shortName) const {
  HINSTANCE instance = nullptr;
  if (!panelInterface_ || FAILED(panelInterface_->GetModuleInstance(&instance))) return "";
  char text[kMaxWindowText];
  if (LoadStringA(instance, static_cast<UINT>(controlId), text, sizeof text) <= 0) return "";
  std::string all = text;
  size_t lineBreak = all.find('\n');
  if (lineBreak == std::string::npos) return shortName ? "" : all;
  return shortName ? all.substr(lineBreak + 1) : all.substr(0, lineBreak);
}

host::Picture BitmapPicture(const WindowBitmap& bitmap, int32_t scale) {
  host::Picture picture(bitmap.width * scale, bitmap.height * scale, 24);
  for (int32_t y = 0; y < picture.height; ++y) {
    uint8_t* out = picture.Row(y);
    const uint32_t* in = bitmap.pixels + static_cast<size_t>(y / scale) * bitmap.width;
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint32_t pixel = in[x / scale];
      *out++ = static_cast<uint8_t>(pixel);
      *out++ = static_cast<uint8_t>(pixel >> 8);
      *out++ = static_cast<uint8_t>(pixel >> 16);
    }
  }
  return picture;
}

}  // namespace lmx::cli
