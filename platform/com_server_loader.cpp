// In-process servers named by the registry: CLSID\{...}\InprocServer32's default value is the
// module's path. Modules stay loaded until CoFreeUnusedLibraries finds them idle, as COM keeps
// them, so that objects and class factories they handed out stay valid.
#include <dlfcn.h>

#include <map>
#include <mutex>
#include <new>
#include <string>

#include "platform/com.h"
#include "platform/registry.h"

namespace {

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowFunction = HRESULT (*)();

std::mutex g_modulesLock;
std::map<std::string, void*> g_modules;  // path -> dlopen handle

HRESULT RegisteredServerPath(REFCLSID clsid, std::string* path) {
  std::string subKey = "CLSID\\" + FormatGuid(clsid) + "\\InprocServer32";
  HKEY key = nullptr;
  LONG r = RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key);
  if (r == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
  if (r != ERROR_SUCCESS) return REGDB_E_READREGDB;
  DWORD type = 0;
  DWORD size = 0;
  r = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size);
  if (r == ERROR_SUCCESS && type == REG_SZ) {
    path->resize(size);
    r = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path->data()),
                         &size);
  }
  RegCloseKey(key);
  if (r == ERROR_FILE_NOT_FOUND || (r == ERROR_SUCCESS && type != REG_SZ)) {
    return REGDB_E_CLASSNOTREG;
  }
  if (r != ERROR_SUCCESS) return REGDB_E_READREGDB;
  path->resize(size > 0 ? size - 1 : 0);
  if (path->empty()) return REGDB_E_CLASSNOTREG;
  return S_OK;
}

HRESULT LoadServer(const std::string& path, void** module) {
  std::lock_guard<std::mutex> lock(g_modulesLock);
  auto it = g_modules.find(path);
  if (it != g_modules.end()) {
    *module = it->second;
    return S_OK;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  g_modules.emplace(path, handle);
  *module = handle;
  return S_OK;
}

}  // namespace

HRESULT CoGetRegisteredServerClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  try {
    std::string path;
    HRESULT hr = RegisteredServerPath(clsid, &path);
    if (FAILED(hr)) return hr;
    void* module = nullptr;
    hr = LoadServer(path, &module);
    if (FAILED(hr)) return hr;
    auto getClassObject =
        reinterpret_cast<GetClassObjectFunction>(dlsym(module, "DllGetClassObject"));
    if (!getClassObject) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return getClassObject(clsid, iid, object);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void CoFreeUnusedLibraries() {
  std::lock_guard<std::mutex> lock(g_modulesLock);
  for (auto it = g_modules.begin(); it != g_modules.end();) {
    auto canUnloadNow =
        reinterpret_cast<CanUnloadNowFunction>(dlsym(it->second, "DllCanUnloadNow"));
    if (canUnloadNow && canUnloadNow() == S_OK) {
      dlclose(it->second);
      it = g_modules.erase(it);
    } else {
      ++it;
    }
  }
}
