#include "console/memory_budget.h"

#include <cstdlib>

#include "platform/memory_limit.h"

namespace lmx::host {

bool CheckMemoryNeed(const std::string& what, int64_t width, int64_t height,
                     uint64_t bytesPerPixel, std::string* error) {
  if (!MemoryLimitSettingValid()) {
    *error = std::string("LMXFIRE_MEMORY_LIMIT must be a size such as 512M or 4G, not \"") +
             std::getenv("LMXFIRE_MEMORY_LIMIT") + "\"";
    return false;
  }
  if (width <= 0 || height <= 0) return true;
  const uint64_t limit = MemoryLimit();
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t need =
      pixels > UINT64_MAX / bytesPerPixel ? UINT64_MAX : pixels * bytesPerPixel;
  if (need <= limit) return true;
  *error = what + " of " + std::to_string(width) + " x " + std::to_string(height) +
           " needs about " + FormatByteSize(need) + ", more than the memory limit of " +
           FormatByteSize(limit) + " (LMXFIRE_MEMORY_LIMIT changes it)";
  return false;
}

}  // namespace lmx::host
