// What one registry call costs over a registry of N classes: a lookup while the file is
// unchanged, the same lookup when every call finds the file changed (a parse each time, what
// every call cost before the parsed copy was kept), and a whole enumeration of the classes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"

namespace {

// A registry file of `classes` classes with a server each, in a directory of its own.
class RegistryOfClasses {
 public:
  explicit RegistryOfClasses(int classes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "lmxreg-bench.XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    path_ = dir_ + "/registry.reg";
    std::ofstream out(path_);
    out << "REGEDIT4\n\n";
    for (int i = 0; i < classes; ++i) {
      char id[64];
      std::snprintf(id, sizeof id, "{%08X-0000-0000-0000-000000000000}", i);
      out << "[HKEY_CLASSES_ROOT\\CLSID\\" << id << "]\n@=\"Plug-in " << i << "\"\n\n"
          << "[HKEY_CLASSES_ROOT\\CLSID\\" << id << "\\InprocServer32]\n@=\"/lib/p" << i
          << ".so\"\n\"ThreadingModel\"=\"Apartment\"\n\n";
    }
    out.close();
    setenv("LMX_REGISTRY", path_.c_str(), 1);
  }
  ~RegistryOfClasses() {
    unsetenv("LMX_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  // Gives the file a new modification time, as another writer would.
  void Touch() const {
    const auto now = std::filesystem::last_write_time(path_);
    std::filesystem::last_write_time(path_, now + std::chrono::milliseconds(1));
  }

 private:
  std::string dir_;
  std::string path_;
};

bool LookUpLastClass(int classes) {
  char key[96];
  std::snprintf(key, sizeof key, "CLSID\\{%08X-0000-0000-0000-000000000000}\\InprocServer32",
                classes - 1);
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  char value[256];
  DWORD size = sizeof value;
  const bool ok = RegQueryValueExA(handle, nullptr, nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
  RegCloseKey(handle);
  return ok;
}

void BM_LookupInAnUnchangedFile(benchmark::State& state) {
  const int classes = static_cast<int>(state.range(0));
  RegistryOfClasses registry(classes);
  for (auto _ : state) {
    if (!LookUpLastClass(classes)) state.SkipWithError("lookup failed");
  }
}
BENCHMARK(BM_LookupInAnUnchangedFile)->Arg(1000)->Arg(10000);

void BM_LookupInAFileChangedEveryCall(benchmark::State& state) {
  const int classes = static_cast<int>(state.range(0));
  RegistryOfClasses registry(classes);
  for (auto _ : state) {
    state.PauseTiming();
    registry.Touch();
    state.ResumeTiming();
    if (!LookUpLastClass(classes)) state.SkipWithError("lookup failed");
  }
}
BENCHMARK(BM_LookupInAFileChangedEveryCall)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EnumerateEveryClass(benchmark::State& state) {
  const int classes = static_cast<int>(state.range(0));
  RegistryOfClasses registry(classes);
  for (auto _ : state) {
    HKEY handle = nullptr;
    RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &handle);
    DWORD count = 0;
    for (DWORD i = 0;; ++i) {
      char name[64];
      DWORD size = sizeof name;
      if (RegEnumKeyExA(handle, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      ++count;
    }
    RegCloseKey(handle);
    if (count != static_cast<DWORD>(classes)) state.SkipWithError("enumeration incomplete");
  }
  state.SetItemsProcessed(state.iterations() * classes);
}
BENCHMARK(BM_EnumerateEveryClass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
