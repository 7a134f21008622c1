// The live preview's window comes from SDL2, which this platform's build does not have.
#include "cli/commands.h"
#include "cli/messages.h"

// Also the side of a build configured without SDL2, which says so.
#ifndef LMX_LEFT_OUT
#define LMX_LEFT_OUT "on this platform"
#endif

namespace lmx::cli {

int RunPreview(const CommandLine&) {
  Say("the live preview is not available " LMX_LEFT_OUT ": render to .gif or .png instead");
  return kExitUsage;
}

}  // namespace lmx::cli
