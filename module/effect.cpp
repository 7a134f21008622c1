#include "module/effect.h"

#include <cstring>

#include "imaging/report_sites.h"
#include "module/com_guard.h"
#include "module/error_reporter.h"
#include "module/module_state.h"
#include "module/module_text.h"
#include "module/param_blocks.h"
#include "module/renderer.h"
#include "platform/module_file.h"
#include "platform/strings.h"
#include "resources/resources.h"

namespace lmx {

namespace {

constexpr int32_t kPluginInfoSize = 16;
constexpr int32_t kPluginInfoVersion = 3;
constexpr int kInfoTextUnits = 64;  // 63 units and a terminator

const PanelHooks* g_panelHooks = nullptr;

// The effect object whose host context the error reporter holds, if any.
const CLmxFire* g_reporterContextOwner = nullptr;

void ModuleAnchor() {}

// String resource `id` as UTF-16 into a field of kInfoTextUnits, zeroed first.
void LoadInfoText(UINT id, WCHAR* field) {
  std::memset(field, 0, kInfoTextUnits * sizeof(WCHAR));
  WCHAR wide[MAX_PATH] = {};
  const int units = LoadModuleText(id, wide, kInfoTextUnits - 1);
  std::memcpy(field, wide, units * sizeof(WCHAR));
}

void ToWide(const char* text, WCHAR* out) {
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, out, MAX_PATH) == 0) {
    std::memset(out, 0, MAX_PATH * sizeof(WCHAR));
  }
}

}  // namespace

const PanelHooks* SetPanelHooks(const PanelHooks* hooks) {
  const PanelHooks* previous = g_panelHooks;
  g_panelHooks = hooks;
  return previous;
}

void ComputeModulePaths(const char* modulePath, WCHAR* moduleDirectory, WCHAR* helpFilePath) {
  std::memset(moduleDirectory, 0, MAX_PATH * sizeof(WCHAR));
  std::memset(helpFilePath, 0, MAX_PATH * sizeof(WCHAR));
  if (!modulePath) return;
  size_t length = strnlen(modulePath, MAX_PATH);
  if (length >= MAX_PATH) return;

  // The last directory separator of the platform's paths ends the directory.
  const char* slash = nullptr;
  for (const char* p = modulePath; *p; ++p) {
    if (std::strchr(kPathSeparators, *p)) slash = p;
  }
  size_t directoryLength = slash ? static_cast<size_t>(slash - modulePath) + 1 : 0;
  const char* dot = std::strrchr(modulePath + directoryLength, '.');
  size_t stemLength = dot ? static_cast<size_t>(dot - modulePath) : length;

  char directory[MAX_PATH] = {};
  std::memcpy(directory, modulePath, directoryLength);
  ToWide(directory, moduleDirectory);

  static constexpr char kHelpExtension[] = ".hlp";
  if (stemLength + sizeof kHelpExtension > MAX_PATH) return;
  char help[MAX_PATH] = {};
  std::memcpy(help, modulePath, stemLength);
  std::memcpy(help + stemLength, kHelpExtension, sizeof kHelpExtension);
  ToWide(help, helpFilePath);
}

// ---- Construction and lifetime ----

CLmxFire::CLmxFire(IUnknown* outer) : outer_(outer) {
  ModuleLock();
  params_ = {&currentGlobalParams, &currentKeyParams};
  inner_.owner_ = this;
  HMODULE self = nullptr;
  char path[MAX_PATH] = {};
  DWORD length = 0;
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&ModuleAnchor), &self)) {
    length = GetModuleFileNameA(self, path, MAX_PATH);
  }
  // No path, or one cut short: both texts stay empty.
  ComputeModulePaths(length > 0 && length < MAX_PATH ? path : nullptr, moduleDirectory_,
                     helpFilePath_);
}

HRESULT CLmxFire::Create(IUnknown* outer, CLmxFire** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  CLmxFire* effect = new CLmxFire(outer);
  if (!effect) return E_OUTOFMEMORY;
  effect->renderer_ = new CFireRenderer;
  if (!effect->renderer_) {
    ReportOutOfMemory(site::kRendererAllocation);
    delete effect;
    return E_OUTOFMEMORY;
  }
  *object = effect;
  return S_OK;
}

CLmxFire::~CLmxFire() {
  DestroyPanelWindow();
  {
    std::lock_guard<std::recursive_mutex> lock(ModuleStateMutex());
    if (g_reporterContextOwner == this) {
      ClearReporterHostContext(reporterContext_);
      g_reporterContextOwner = nullptr;
    }
  }
  if (renderer_) renderer_->Release();
  ModuleUnlock();
}

void CLmxFire::DestroyPanelWindow() {
  if (!panel_) return;
  if (g_panelHooks && g_panelHooks->destroy) g_panelHooks->destroy(panel_);
  panel_ = nullptr;
}

IUnknown* CLmxFire::InnerUnknown() {
  return outer_ ? static_cast<IUnknown*>(&inner_)
                : static_cast<IUnknown*>(static_cast<IPluginIdentity*>(this));
}

HRESULT CLmxFire::OwnQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IUnknown* found = nullptr;
  if (iid == IID_IUnknown)
    found = InnerUnknown();
  else if (iid == IID_IPluginIdentity)
    found = static_cast<IPluginIdentity*>(this);
  else if (iid == IID_IPluginPanel)
    found = static_cast<IPluginPanel*>(this);
  else if (iid == IID_IImagePlugin)
    found = static_cast<IImagePlugin*>(this);
  if (!found) return E_NOINTERFACE;
  // Through the interface itself: an aggregated object's interfaces count on the outer one.
  found->AddRef();
  *object = found;
  return S_OK;
}

ULONG CLmxFire::OwnAddRef() { return static_cast<ULONG>(++refCount_); }

ULONG CLmxFire::OwnRelease() {
  LONG count = --refCount_;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CLmxFire::QueryInterface(REFIID iid, void** object) {
  return ComGuard([&] {
    return outer_ ? outer_->QueryInterface(iid, object) : OwnQueryInterface(iid, object);
  });
}

ULONG CLmxFire::AddRef() { return outer_ ? outer_->AddRef() : OwnAddRef(); }

ULONG CLmxFire::Release() { return outer_ ? outer_->Release() : OwnRelease(); }

HRESULT CLmxFire::Inner::QueryInterface(REFIID iid, void** object) {
  return ComGuard([&] { return owner_->OwnQueryInterface(iid, object); });
}
ULONG CLmxFire::Inner::AddRef() { return owner_->OwnAddRef(); }
ULONG CLmxFire::Inner::Release() { return owner_->OwnRelease(); }

// ---- IPluginIdentity ----

HRESULT CLmxFire::GetPluginInfo(PluginInfo* info) {
  return ComGuard([&] {
    if (!info) return E_POINTER;
    info->structSize = kPluginInfoSize;
    info->versionMajor = kPluginInfoVersion;
    info->versionMinor = kPluginInfoVersion;
    info->classId = CLSID_LmxFire;
    LoadInfoText(IDS_EFFECT_DESCRIPTION, info->description);
    LoadInfoText(IDS_EFFECT_NAME, info->name);
    return S_OK;
  });
}

HRESULT CLmxFire::GetModuleDirectory(WCHAR* buffer, int32_t* length) {
  return ComGuard([&] {
    if (!length) return E_INVALIDARG;
    int32_t units = lstrlenW(moduleDirectory_);
    if (!buffer) {
      *length = units;
      return S_OK;
    }
    if (*length <= units) return E_INVALIDARG;
    std::memcpy(buffer, moduleDirectory_, (units + 1) * sizeof(WCHAR));
    *length = units;
    return S_OK;
  });
}

// ---- IPluginPanel ----

HRESULT CLmxFire::CreatePanel(HWND parent) {
  return ComGuard([&] {
    if (!parent) return E_FAIL;
    // A second panel replaces the first rather than leaving its window behind.
    DestroyPanelWindow();
    if (!g_panelHooks || !g_panelHooks->create) return E_FAIL;
    panel_ =
        g_panelHooks->create(parent, &params_, renderer_->paramStore(), renderer_->instanceId());
    return panel_ ? S_OK : E_FAIL;
  });
}

HRESULT CLmxFire::DestroyPanel() {
  return ComGuard([&] {
    DestroyPanelWindow();
    params_ = {nullptr, nullptr};
    return S_OK;
  });
}

HRESULT CLmxFire::SetParameters(IParamBlockHolder* global, IParamBlockHolder* key) {
  return ComGuard([&] {
    HRESULT hr = LoadBlocks(global, key, &params_);
    if (FAILED(hr)) return hr;
    if (panel_ && g_panelHooks && g_panelHooks->refresh) g_panelHooks->refresh(panel_, &params_);
    return S_OK;
  });
}

HRESULT CLmxFire::HitTest(POINT* screenPoint, TOOLINFOW* toolInfo, int32_t* controlId) {
  return ComGuard([&] {
    if (!controlId) return E_POINTER;
    if (panel_ && g_panelHooks && g_panelHooks->hitTest) {
      g_panelHooks->hitTest(panel_, screenPoint, toolInfo, controlId);
    } else {
      *controlId = -1;
    }
    return S_OK;
  });
}

HRESULT CLmxFire::GetHelpFile(const WCHAR** path) {
  if (!path) return E_POINTER;
  *path = helpFilePath_;
  return S_OK;
}

HRESULT CLmxFire::GetModuleInstance(HINSTANCE* instance) {
  if (!instance) return E_POINTER;
  *instance = ModuleInstance();
  return S_OK;
}

// ---- IImagePlugin ----

HRESULT CLmxFire::SetRenderSource(IRenderSource* source) {
  renderer_->SetRenderSource(source);
  return S_OK;
}

HRESULT CLmxFire::GetRenderSource(IRenderSource** source) {
  if (!source) return E_POINTER;
  *source = renderer_->renderSource();
  return S_OK;
}

HRESULT CLmxFire::GetRenderer(IImageRenderer** renderer) {
  return ComGuard([&] {
    if (!renderer) return E_POINTER;
    HRESULT hr = renderer_->QueryInterface(IID_IImageRenderer, reinterpret_cast<void**>(renderer));
    if (FAILED(hr)) return hr;
    // The host gets the render object without a reference of its own.
    renderer_->Release();
    return S_OK;
  });
}

HRESULT CLmxFire::InterpolateBlocks(IParamBlockHolder*, IParamBlockHolder* keyA,
                                    IParamBlockHolder* keyB, float t, IParamBlockHolder* keyOut) {
  return ComGuard([&] { return InterpolateKeyBlocks(keyA, keyB, t, keyOut); });
}

HRESULT CLmxFire::GetDefaultBlocks(IParamBlockHolder* global, IParamBlockHolder* key) {
  return ComGuard([&] { return WriteDefaultBlocks(global, key); });
}

HRESULT CLmxFire::SetHostContext(IHostContext* context, IClipInfo* clip, IParamStore* store,
                                 int32_t instanceId) {
  return ComGuard([&] {
    renderer_->SetHost(context, clip, store, instanceId);
    std::lock_guard<std::recursive_mutex> lock(ModuleStateMutex());
    if (TheErrorReporter()) {
      SetReporterHostContext(context, IDS_NO_ERROR_SERVICE);
      reporterContext_ = context;
      g_reporterContextOwner = this;
    }
    return S_OK;
  });
}

HRESULT CLmxFire::Reserved() { return S_OK; }

}  // namespace lmx
