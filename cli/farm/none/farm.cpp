// Renders spread over a cluster start worker commands through the cluster's POSIX tools, which
// this platform does not have.
#include "cli/farm/farm.h"

#include "cli/commands.h"
#include "cli/messages.h"

namespace lmx::cli {

namespace {

int NotHere() {
  Say("renders over a cluster (--slurm) are not available on this platform");
  return kExitUsage;
}

}  // namespace

int RunOnCluster(const CommandLine&, const RenderOptions&, OutputKind) { return NotHere(); }

int ResumeHere(const CommandLine&, const RenderOptions&, OutputKind, bool* handled) {
  *handled = false;
  return kExitOk;
}

int RunFarmTask(const std::string&, int, const std::string&) { return NotHere(); }

int RunFarmJoin(const std::string&, const std::string&) { return NotHere(); }

}  // namespace lmx::cli
