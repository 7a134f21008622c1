// Custom resources compiled into the module: the registry script, embedded at build time.
#include "resources/resources.h"

namespace lmx {

extern const unsigned char kRegistryScript[];  // embedded from lmxfire.rgs at build time
extern const size_t kRegistryScriptSize;

std::string_view FindModuleResource(std::string_view type, UINT id) {
  if (type == "REGISTRY" && id == IDR_LMXFIRE) {
    return {reinterpret_cast<const char*>(kRegistryScript), kRegistryScriptSize};
  }
  return {};
}

}  // namespace lmx
