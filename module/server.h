// The COM server module: the object map with its one class, the cached class factory, the
// module's registration, and the application object that starts and ends the module.
#pragma once

#include "abi/interfaces.h"
#include "platform/memory.h"

namespace lmx {

// What the registry script writes for the class; the script resource must agree (a test
// checks it).
struct ClassRegistration {
  const CLSID* clsid;
  const char* description;
  const char* progId;
  const char* versionIndependentProgId;
  const char* threadingModel;
  const GUID* category;
  const char* categoryDescription;  // under the category's "409" value
  UINT registryScriptId;            // resource type "REGISTRY"
};
extern const ClassRegistration kLmxFireRegistration;

// The object map's standard class factory for CLmxFire. The module keeps one reference while
// the factory is cached; every reference beyond that holds a module lock.
class CLmxFireFactory final : public IClassFactory, public SeamAllocated {
 public:
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** object) override;
  STDMETHOD(LockServer)(BOOL lock) override;

 private:
  volatile LONG refCount_ = 0;
};

// The server module. Init records the instance handle; Term releases the cached factory.
void ServerModuleInit(HINSTANCE instance);
void ServerModuleTerm();
// DllGetClassObject: the factory is created on first request, under the module's lock.
HRESULT ServerGetClassObject(REFCLSID clsid, REFIID iid, void** object);
// DllCanUnloadNow: S_OK when no object, factory reference or LockServer lock is left.
HRESULT ServerCanUnloadNow();
// DllRegisterServer / DllUnregisterServer: the registry script with %MODULE% as this
// module's path. Unregistration of absent keys succeeds; a store that cannot be written fails.
HRESULT ServerRegister();
HRESULT ServerUnregister();

// The application object: InitInstance runs when the module is loaded into a process,
// ExitInstance when it is unloaded.
class CLmxFireApp {
 public:
  CLmxFireApp();
  ~CLmxFireApp();
  BOOL InitInstance();
  int ExitInstance();
  bool running() const { return running_; }

 private:
  HINSTANCE instance_ = nullptr;
  bool running_ = false;
};

}  // namespace lmx
