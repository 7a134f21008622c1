/*
 * Runs the module's COM side: one static application object starts and stops the module, while the
 * Server functions hand out the class factory, say whether the module may be unloaded and run the
 * registry script. Constructing that object records the instance handle, which the script later
 * needs for the module's path. A class request creates the factory on demand, caches it under
 * g_moduleLock and answers through it; CreateInstance then makes the effect object. The cache's
 * own reference takes no module lock, so an idle factory does not keep the module loaded.
 */
#include "module/server.h"

#include <limits.h>

#include <mutex>

#include "imaging/parallel.h"
#include "module/com_guard.h"
#include "module/effect.h"
#include "module/error_reporter.h"
#include "module/module_state.h"
#include "platform/module_file.h"
#include "platform/registrar.h"
#include "platform/strings.h"
#include "resources/resources.h"

namespace lmx {

const ClassRegistration kLmxFireRegistration = {
    &CLSID_LmxFire,
    "LmxFire Class",
    "LMX.Fire.1",
    "LMX.Fire",
    "Apartment",
    &CATID_ImagePlugins,
    "Orvane Lumivex Image Plugins",
    IDR_LMXFIRE,
};

namespace {

// Guards g_factory. Defined before theApp and so destroyed after it: ServerModuleTerm can still
// lock it during unload.
std::mutex g_moduleLock;  // the module's critical section
HINSTANCE g_serverInstance = nullptr;
CLmxFireFactory* g_factory = nullptr;  // cached until the module ends

// Its address lies inside this module, which is how InitInstance finds the module's own handle.
void ModuleAnchor() {}

// Registration happens once, outside any 260-unit record, so the path may be long.
constexpr DWORD kRegistrationPathSize = PATH_MAX;

HRESULT RunRegistryScript(bool doRegister) {
  std::string_view script = FindModuleResource("REGISTRY", kLmxFireRegistration.registryScriptId);
  if (script.empty()) return E_UNEXPECTED;
  char path[kRegistrationPathSize] = {};
  DWORD length = GetModuleFileNameA(g_serverInstance, path, kRegistrationPathSize);
  // A return equal to the buffer size means the path was cut off, and a cut path must not reach
  // the registry.
  if (length == 0 || length >= kRegistrationPathSize) return E_UNEXPECTED;
  RegistrarReplacement module{"MODULE", std::string_view(path, length)};
  return doRegister ? RegistrarRegister(script, &module, 1)
                    : RegistrarUnregister(script, &module, 1);
}

}  // namespace

// ---- Class factory ----

HRESULT CLmxFireFactory::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
  *object = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG CLmxFireFactory::AddRef() {
  LONG count = InterlockedIncrement(&refCount_);
  // While the cache holds the first reference, the step from 1 to 2 is the first outside one. It
  // takes a single module lock, which Release gives back on the step from 2 to 1; further
  // references change nothing.
  if (count == 2) ModuleLock();
  return static_cast<ULONG>(count);
}

ULONG CLmxFireFactory::Release() {
  LONG count = InterlockedDecrement(&refCount_);
  if (count == 1) ModuleUnlock();
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CLmxFireFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  return ComGuard([&] {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Under aggregation the outer object must receive the inner IUnknown, so a request for another
    // interface is refused.
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    CLmxFire* effect = nullptr;
    HRESULT hr = CLmxFire::Create(outer, &effect);
    if (FAILED(hr)) return hr;
    // Held across the query so that a refused interface destroys the new object again.
    IUnknown* inner = effect->InnerUnknown();
    inner->AddRef();
    hr = inner->QueryInterface(iid, object);
    inner->Release();
    return hr;
  });
}

HRESULT CLmxFireFactory::LockServer(BOOL lock) {
  if (lock)
    ModuleLock();
  else
    ModuleUnlock();
  return S_OK;
}

// ---- Server module ----

void ServerModuleInit(HINSTANCE instance) { g_serverInstance = instance; }

void ServerModuleTerm() {
  CLmxFireFactory* factory = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_moduleLock);
    factory = g_factory;
    g_factory = nullptr;
  }
  // Released after the lock is dropped, so a final Release never deletes the factory while
  // g_moduleLock is held.
  if (factory) factory->Release();
  g_serverInstance = nullptr;
}

HRESULT ServerGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return ComGuard([&] {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != *kLmxFireRegistration.clsid) return CLASS_E_CLASSNOTAVAILABLE;
    CLmxFireFactory* factory = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_moduleLock);
      if (!g_factory) {
        g_factory = new CLmxFireFactory;
        if (!g_factory) return E_OUTOFMEMORY;
        g_factory->AddRef();  // the module's own reference
      }
      factory = g_factory;
      // Taken while the lock is held, so a concurrent ServerModuleTerm cannot delete the factory
      // before the query below.
      factory->AddRef();
    }
    HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
  });
}

// An idle module lets its worker threads go, so that unloading it leaves none behind; the next
// frame starts them again.
HRESULT ServerCanUnloadNow() {
  if (ModuleLockCount() != 0) return S_FALSE;
  StopWorkerThreads();
  return S_OK;
}

HRESULT ServerRegister() {
  return ComGuard([] { return RunRegistryScript(true); });
}

HRESULT ServerUnregister() {
  return ComGuard([] { return RunRegistryScript(false); });
}

// ---- Application object ----

CLmxFireApp::CLmxFireApp() {
  // ExitInstance leaves running_ false, so the destructor does not clean up a second time.
  if (!InitInstance()) ExitInstance();
}

CLmxFireApp::~CLmxFireApp() {
  if (running_) ExitInstance();
}

BOOL CLmxFireApp::InitInstance() {
  // The handle is taken uncounted; a counted one would keep the module loaded until it was freed.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&ModuleAnchor), reinterpret_cast<HMODULE*>(&instance_))) {
    return FALSE;
  }
  running_ = true;
  ServerModuleInit(instance_);
  SetModuleInstance(instance_);
  RegisterStringTable(instance_, kModuleStrings, kModuleStringCount);
  // Without a reporter the module still runs; reports are then dropped.
  CreateErrorReporter();
  return TRUE;
}

int CLmxFireApp::ExitInstance() {
  ServerModuleTerm();
  DestroyErrorReporter();
  if (instance_) UnregisterStringTable(instance_);
  SetModuleInstance(nullptr);
  running_ = false;
  return 0;
}

namespace {
// Constructed when the module is loaded and destroyed when it is unloaded.
CLmxFireApp theApp;
}  // namespace

}  // namespace lmx
