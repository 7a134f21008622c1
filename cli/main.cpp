// lmxfire: puts a title on fire with the Fire effect, found through the registry.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/farm/farm.h"
#include "cli/options/options.h"
#include "cli/options/value_syntax.h"
#include "cli/render/render_plan.h"
#include "lmx_version.h"

// Parses the arguments, checks the environment where needed, then hands over to one runner whose
// return value becomes the exit status. A refused command line and a failed environment check both
// end with kExitUsage and one line on standard error.
int main(int argc, char** argv) {
  using namespace lmx::cli;
  std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(args, &line, &error)) {
    std::fprintf(stderr, "lmxfire: %s\n", error.c_str());
    return kExitUsage;
  }
  // Commands outside this list, help and register among them, go on even where CheckEnvironment
  // would fail.
  const bool runsEffect = line.command == Command::kRender || line.command == Command::kBurn ||
                         line.command == Command::kPreview || line.command == Command::kPanel;
  if (runsEffect && !CheckEnvironment(&error)) {
    std::fprintf(stderr, "lmxfire: %s\n", error.c_str());
    return kExitUsage;
  }
  switch (line.command) {
    case Command::kHelp:
      // helpColours is looked at first, so helpFor has no effect when it is set.
      std::fputs((line.helpColours ? ColoursHelpText() : HelpText(line.helpFor)).c_str(), stdout);
      return kExitOk;
    case Command::kVersion:
      std::printf("lmxfire %s\nmodule %s\n", LMX_VERSION_TEXT, ModuleInUse().c_str());
      return kExitOk;
    case Command::kRender:
      return RunRender(line);
    case Command::kBurn:
      return RunBurn(line);
    case Command::kRegister:
      return RunRegistration(line, false);
    case Command::kUnregister:
      return RunRegistration(line, true);
    case Command::kList:
      return RunList();
    case Command::kParams:
      std::fputs(HelpText(Command::kParams).c_str(), stdout);
      return kExitOk;
    case Command::kPanel:
      return RunPanelPicture(line);
    case Command::kPreview:
      return RunPreview(line);
    case Command::kFarmTask:
      return RunFarmTask(line.farmDirectory, line.farmIndex, line.farmDigest);
    case Command::kFarmJoin:
      return RunFarmJoin(line.farmDirectory, line.farmDigest);
  }
  // Reached only with a value no case names. Having no default label lets compilers warn when a
  // new Command lacks its case.
  return kExitUsage;
}
