// The module's only exported functions: the in-process server's four entry points.
#include "module/com_guard.h"
#include "module/server.h"

// C linkage keeps the four names unmangled, and default visibility keeps them exported even when
// the build hides symbols, so a loader can find them by name.
#define LMX_EXPORT extern "C" __attribute__((visibility("default")))

LMX_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  return lmx::ComGuard([&] { return lmx::ServerGetClassObject(clsid, iid, object); });
}

LMX_EXPORT HRESULT DllCanUnloadNow() {
  return lmx::ComGuard([] { return lmx::ServerCanUnloadNow(); });
}

LMX_EXPORT HRESULT DllRegisterServer() {
  return lmx::ComGuard([] { return lmx::ServerRegister(); });
}

LMX_EXPORT HRESULT DllUnregisterServer() {
  return lmx::ComGuard([] { return lmx::ServerUnregister(); });
}
