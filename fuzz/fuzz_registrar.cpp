// The registrar's parser on any text, and the module's own script with any module path: a
// path is data, so the parsed tree must be the one a plain path gives, with the path as the
// in-process server's value and nowhere else.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registrar.h"
#include "resources/resources.h"

namespace {

constexpr const char* kPlainPath = "/plain/module.so";

// `got` parsed with module path `path` must be `want` (parsed with the plain path) except
// that the plain path's values now hold `path`.
bool SameKeys(const std::vector<RegistrarKey>& got, const std::vector<RegistrarKey>& want,
              const std::string& path, int* hits) {
  if (got.size() != want.size()) return false;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i].flag != want[i].flag || got[i].name != want[i].name ||
        got[i].values.size() != want[i].values.size())
      return false;
    for (size_t j = 0; j < got[i].values.size(); ++j) {
      const RegistrarValue &x = got[i].values[j], &y = want[i].values[j];
      const bool isModule = !y.isNumber && y.text == kPlainPath;
      if (x.name != y.name || x.isNumber != y.isNumber || x.number != y.number) return false;
      if (x.text != (isModule ? path : y.text)) return false;
      *hits += isModule;
    }
    if (!SameKeys(got[i].children, want[i].children, path, hits)) return false;
  }
  return true;
}

std::vector<RegistrarRoot> ParseScript(const std::string& path) {
  const RegistrarReplacement module{"MODULE", path};
  std::vector<RegistrarRoot> roots;
  if (RegistrarParse(lmx::FindModuleResource("REGISTRY", 102), &module, 1, &roots) != S_OK)
    std::abort();
  return roots;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    std::vector<RegistrarRoot> roots;
    const RegistrarReplacement module{"MODULE", "m"};
    RegistrarParse(text, &module, 1, &roots);
    return 0;
  }
  static const std::vector<RegistrarRoot> baseline = ParseScript(kPlainPath);
  std::vector<RegistrarRoot> roots = ParseScript(text);
  if (roots.size() != baseline.size()) std::abort();
  int hits = 0;
  for (size_t i = 0; i < roots.size(); ++i) {
    if (roots[i].rootIndex != baseline[i].rootIndex ||
        !SameKeys(roots[i].keys, baseline[i].keys, text, &hits))
      std::abort();
  }
  if (hits != 1) std::abort();
  return 0;
}
