// The registry store read from any file: a corrupt store is refused, never crashes; a store
// that reads takes a write and reads back what was written, keeping the rest.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/registry.h"

namespace {

const std::string& StorePath() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() /
                     ("lmx-fuzz-registry-" + std::to_string(getpid()) + ".reg"))
                        .string();
    setenv("LMX_REGISTRY", p.c_str(), 1);
    return p;
  }();
  return path;
}

// Every key and value under `key`, read through the public calls.
void Walk(HKEY key, int depth) {
  if (depth > 8) return;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    HKEY child = nullptr;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS) {
      Walk(child, depth + 1);
      RegCloseKey(child);
    }
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD size = sizeof name, type = 0, bytes = 512;
    BYTE data[512];
    if (RegEnumValueA(key, i, name, &size, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = StorePath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  HKEY root = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "", 0, KEY_READ, &root) == ERROR_SUCCESS) {
    Walk(root, 0);
    RegCloseKey(root);
  }
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, "Fuzz\\Probe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) == ERROR_SUCCESS) {
    static const char kValue[] = "a \"quoted\" \\ value\r\nwith lines";
    if (RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(kValue), sizeof kValue) ==
        ERROR_SUCCESS) {
      char back[64] = {};
      DWORD type = 0, bytes = sizeof back;
      if (RegQueryValueExA(key, "v", nullptr, &type, reinterpret_cast<BYTE*>(back), &bytes) !=
              ERROR_SUCCESS ||
          type != REG_SZ || std::strcmp(back, kValue) != 0)
        std::abort();
    }
    RegCloseKey(key);
  }
  std::remove(path.c_str());
  return 0;
}
