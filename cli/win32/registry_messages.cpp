// The system's registry: the one storage failure a user can act on is being refused access.
#include "cli/registry_messages.h"
#include "platform/registry.h"

namespace lmx::cli {

bool DescribeRegistryFileProblem(HRESULT hr, std::string* message) {
  if (hr != E_ACCESSDENIED && hr != REGDB_E_WRITEREGDB) {
    return false;
  }
  *message =
      "the registry refused the change (HKEY_CLASSES_ROOT is not writable for this user); run "
      "the command as an administrator";
  return true;
}

std::string LastRegistryProblem() { return std::string(); }

}  // namespace lmx::cli
