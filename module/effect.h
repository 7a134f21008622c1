// The effect object the host creates for every use of the effect: identity, the parameter
// panel, the render object and the parameter blocks.
#pragma once

#include <cstdint>

#include "abi/interfaces.h"
#include "platform/memory.h"
#include "render/fire_params.h"

namespace lmx {

class CFireRenderer;

// The object an installed panel creates, opaque to the module: the panel's own class derives
// from it.
class PanelObject {
 protected:
  PanelObject() = default;
  ~PanelObject() = default;
};

// How the effect object reaches the parameter panel. Null entries (the default) mean there is
// no panel: CreatePanel fails as when the panel cannot be created.
struct PanelHooks {
  // Creates the panel as a modeless child of `parent`; null when it cannot be created.
  PanelObject* (*create)(HWND parent, FireParamRefs* params, IParamStore* store,
                         int32_t instanceId);
  // Destroys the panel's window and deletes it.
  void (*destroy)(PanelObject* panel);
  void (*refresh)(PanelObject* panel, FireParamRefs* params);
  void (*hitTest)(PanelObject* panel, POINT* screenPoint, TOOLINFOW* toolInfo, int32_t* controlId);
};
// Installs `hooks` (null: none) and returns the ones in use before.
const PanelHooks* SetPanelHooks(const PanelHooks* hooks);

// The folder of the module file with its trailing '/', and the module's path with the
// extension replaced by ".hlp", as UTF-16 in 260 units. A path (or help path) that does not
// fit leaves its text empty.
void ComputeModulePaths(const char* modulePath, WCHAR* moduleDirectory, WCHAR* helpFilePath);

// Apartment-threaded; the reference count is plain. With an outer object, the three
// interfaces' IUnknown methods belong to the outer object and the object's own IUnknown is
// `InnerUnknown()`. Every live object holds a module lock.
class CLmxFire : public IPluginIdentity,
                 public IPluginPanel,
                 public IImagePlugin,
                 public SeamAllocated {
 public:
  // The class factory's creation: a new object with reference count 0, or E_OUTOFMEMORY when
  // it or its render object cannot be allocated (the latter reported at 4/35).
  static HRESULT Create(IUnknown* outer, CLmxFire** object);

  CLmxFire(const CLmxFire&) = delete;
  CLmxFire& operator=(const CLmxFire&) = delete;

  // IUnknown (delegating when aggregated).
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;

  // IPluginIdentity
  STDMETHOD(GetPluginInfo)(PluginInfo* info) override;
  STDMETHOD(GetModuleDirectory)(WCHAR* buffer, int32_t* length) override;

  // IPluginPanel
  STDMETHOD(CreatePanel)(HWND parent) override;
  STDMETHOD(DestroyPanel)() override;
  STDMETHOD(SetParameters)(IParamBlockHolder* global, IParamBlockHolder* key) override;
  STDMETHOD(HitTest)(POINT* screenPoint, TOOLINFOW* toolInfo, int32_t* controlId) override;
  STDMETHOD(GetHelpFile)(const WCHAR** path) override;
  STDMETHOD(GetModuleInstance)(HINSTANCE* instance) override;

  // IImagePlugin
  STDMETHOD(SetRenderSource)(IRenderSource* source) override;
  STDMETHOD(GetRenderSource)(IRenderSource** source) override;
  STDMETHOD(GetRenderer)(IImageRenderer** renderer) override;
  STDMETHOD(InterpolateBlocks)
  (IParamBlockHolder* unused, IParamBlockHolder* keyA, IParamBlockHolder* keyB, float t,
   IParamBlockHolder* keyOut) override;
  STDMETHOD(GetDefaultBlocks)(IParamBlockHolder* global, IParamBlockHolder* key) override;
  STDMETHOD(SetHostContext)
  (IHostContext* context, IClipInfo* clip, IParamStore* store, int32_t instanceId) override;
  STDMETHOD(Reserved)() override;

  // The object's own IUnknown: the first interface when not aggregated.
  IUnknown* InnerUnknown();

  // For tests and the class factory.
  LONG refCount() const { return refCount_; }
  CFireRenderer* renderer() const { return renderer_; }
  const FireParamRefs& params() const { return params_; }
  const WCHAR* moduleDirectory() const { return moduleDirectory_; }
  const WCHAR* helpFilePath() const { return helpFilePath_; }

 private:
  // The non-delegating IUnknown of an aggregated object.
  struct Inner : IUnknown {
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    CLmxFire* owner_ = nullptr;
  };

  explicit CLmxFire(IUnknown* outer);
  virtual ~CLmxFire();

  HRESULT OwnQueryInterface(REFIID iid, void** object);
  ULONG OwnAddRef();
  ULONG OwnRelease();
  void DestroyPanelWindow();

  LONG refCount_ = 0;
  PanelObject* panel_ = nullptr;
  CFireRenderer* renderer_ = nullptr;
  FireParamRefs params_ = {nullptr, nullptr};
  WCHAR moduleDirectory_[MAX_PATH];
  WCHAR helpFilePath_[MAX_PATH];
  IUnknown* outer_;
  Inner inner_;
  // The host context this object gave the error reporter, cleared again when it goes.
  IHostContext* reporterContext_ = nullptr;
};

}  // namespace lmx
