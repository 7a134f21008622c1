#include "host/effect_client.h"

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

HRESULT CreateImagePlugin(REFCLSID clsid, IImagePlugin** plugin) {
  if (!plugin) return E_POINTER;
  *plugin = nullptr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IImagePlugin,
                          reinterpret_cast<void**>(plugin));
}

}  // namespace lmx::host
