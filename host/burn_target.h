// The targets the host can ask the effect to burn into.
#pragma once

#include <string>

namespace lmx::host {

enum class BurnTarget { kColor, kRgba, kShape, kSurface32, kSurface24, kSurface565, kSurface555 };

bool ParseBurnTarget(const std::string& name, BurnTarget* target);
const char* BurnTargetName(BurnTarget target);
inline bool IsSurfaceTarget(BurnTarget t) {
  return t == BurnTarget::kSurface32 || t == BurnTarget::kSurface24 ||
         t == BurnTarget::kSurface565 || t == BurnTarget::kSurface555;
}

}  // namespace lmx::host
