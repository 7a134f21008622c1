/*
 * Leaves the help unchanged for every command by returning empty text.
 */
#include "cli/options/platform_help.h"

namespace lmx::cli {

std::string PlatformHelpNote(Command) { return std::string(); }

}  // namespace lmx::cli
