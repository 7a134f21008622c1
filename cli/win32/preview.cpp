// The live preview's window comes from SDL2, which this platform's build does not have.
#include "cli/commands.h"
#include "cli/messages.h"

namespace lmx::cli {

int RunPreview(const CommandLine&) {
  Say("the live preview is not available on this platform: render to .gif or .png instead");
  return kExitUsage;
}

}  // namespace lmx::cli
