// What a command's help adds on this platform: where the registry and the module are, and
// what the platform's build does not do. Empty where the help says it all.
#pragma once

#include <string>

#include "cli/options/options.h"

namespace lmx::cli {

// Appended to the help of `command` (kHelp: the overview).
std::string PlatformHelpNote(Command command);

}  // namespace lmx::cli
