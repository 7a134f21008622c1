#include "host/effect_client.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "platform/com.h"
#include "platform/registry.h"

namespace lmx::host {

namespace {

class KeyHandle {
 public:
  ~KeyHandle() {
    if (key) RegCloseKey(key);
  }
  HKEY key = nullptr;
};

std::string DefaultValue(HKEY key, const char* valueName) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ || size == 0) {
    return std::string();
  }
  std::string value(size, '\0');
  if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                       &size) != ERROR_SUCCESS) {
    return std::string();
  }
  value.resize(value.find('\0') == std::string::npos ? size : value.find('\0'));
  return value;
}

// The entry of one class key, if it declares the category and has a server.
bool ReadPlugin(const std::string& classKey, PluginEntry* entry) {
  const std::string base = "CLSID\\" + classKey;
  const std::string category = base + "\\Implemented Categories\\" + FormatGuid(CATID_ImagePlugins);
  KeyHandle cat, cls, server;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, category.c_str(), 0, KEY_READ, &cat.key) != ERROR_SUCCESS) {
    return false;
  }
  std::optional<GUID> clsid = ParseGuid(classKey);
  if (!clsid) return false;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, base.c_str(), 0, KEY_READ, &cls.key) != ERROR_SUCCESS) {
    return false;
  }
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (base + "\\InprocServer32").c_str(), 0, KEY_READ,
                    &server.key) != ERROR_SUCCESS) {
    return false;
  }
  entry->clsid = *clsid;
  entry->name = DefaultValue(cls.key, nullptr);
  entry->server = DefaultValue(server.key, nullptr);
  return !entry->server.empty();
}

}  // namespace

HRESULT ListImagePlugins(std::vector<PluginEntry>* plugins) {
  plugins->clear();
  KeyHandle classes;
  LONG rc = RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &classes.key);
  if (rc == ERROR_FILE_NOT_FOUND) return S_OK;
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  for (DWORD i = 0;; ++i) {
    char name[MAX_PATH];
    DWORD size = sizeof name;
    rc = RegEnumKeyExA(classes.key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_MORE_DATA) continue;  // not a class identifier
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    PluginEntry entry;
    if (ReadPlugin(std::string(name, size), &entry)) plugins->push_back(entry);
  }
  return S_OK;
}

bool IsImagePluginRegistered(REFCLSID clsid) {
  PluginEntry entry;
  return ReadPlugin(FormatGuid(clsid), &entry);
}

std::string DefaultModulePath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "lmxfire.so";
  std::string path(self, static_cast<size_t>(n));
  std::string dir = path.substr(0, path.rfind('/'));
  std::string parent = dir.substr(0, dir.rfind('/'));
  // The build tree keeps the module in lib/, an installed tree in lib/lmxfire/.
  const std::string built = parent + "/lib/lmxfire.so";
  const std::string installed = parent + "/lib/lmxfire/lmxfire.so";
  if (access(built.c_str(), R_OK) != 0 && access(installed.c_str(), R_OK) == 0) return installed;
  return built;
}

HRESULT RunModuleRegistration(const std::string& modulePath, bool unregister, std::string* error) {
  // A name without a slash would be searched for on the library path; make it a file name.
  const std::string path =
      modulePath.find('/') == std::string::npos ? "./" + modulePath : modulePath;
  if (access(path.c_str(), R_OK) != 0) {
    *error = "cannot find the effect module " + path;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    *error = "cannot load " + path + ": " + (why ? why : "unknown reason");
    return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  }
  const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  using Entry = HRESULT (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(module, entryName));
  HRESULT hr;
  if (!entry) {
    *error = path + " has no " + entryName + "; it is not an effect module";
    hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  } else {
    hr = entry();
    if (FAILED(hr)) {
      *error = std::string(entryName) + " failed";
      // Most failures of registration are the registry's file; say which and why.
      const std::string problem = RegistryLastProblem();
      if (!problem.empty()) *error += ": " + problem;
    }
  }
  dlclose(module);
  return hr;
}

HRESULT CreateImagePlugin(REFCLSID clsid, IImagePlugin** plugin) {
  if (!plugin) return E_POINTER;
  *plugin = nullptr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IImagePlugin,
                          reinterpret_cast<void**>(plugin));
}

}  // namespace lmx::host
