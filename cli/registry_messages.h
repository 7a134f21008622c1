// Registration failures as the user can act on them: a module that is not there or is not
// a module, and a registry file that cannot be read or written, named with what to do.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace lmx::cli {

// True when `hr` says the module file named by the user is missing or not a module.
bool IsModuleFileProblem(HRESULT hr);

// True when `hr` is a failure of the registry's storage (on Linux the registry file, on
// Windows the system's registry refusing access); `message` then names it and the remedy.
bool DescribeRegistryFileProblem(HRESULT hr, std::string* message);

// Why this process's last registry call failed, when the registry says ("" otherwise).
std::string LastRegistryProblem();

}  // namespace lmx::cli
