#include "host/burn_target.h"

namespace lmx::host {

namespace {
struct Entry {
  const char* name;
  BurnTarget target;
};
constexpr Entry kTargets[] = {
    {"color", BurnTarget::kColor},           {"rgba", BurnTarget::kRgba},
    {"shape", BurnTarget::kShape},           {"surface32", BurnTarget::kSurface32},
    {"surface24", BurnTarget::kSurface24},   {"surface565", BurnTarget::kSurface565},
    {"surface555", BurnTarget::kSurface555},
};
}  // namespace

bool ParseBurnTarget(const std::string& name, BurnTarget* target) {
  for (const Entry& e : kTargets) {
    if (name == e.name) {
      *target = e.target;
      return true;
    }
  }
  return false;
}

const char* BurnTargetName(BurnTarget target) {
  for (const Entry& e : kTargets) {
    if (e.target == target) return e.name;
  }
  return "?";
}

}  // namespace lmx::host
