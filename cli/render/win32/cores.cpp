#include "cli/render/cores.h"

#include <cstdlib>

#include "platform/wintypes.h"

namespace lmx::cli {

// No fork: the effect's threads use the cores instead.
int MaxRenderProcesses() { return 1; }

void SetProcessEnvironment(const char* name, const std::string& value) {
  // The process's block, which a module's own C runtime reads when it loads, and this C
  // runtime's copy, which getenv reads.
  SetEnvironmentVariableA(name, value.c_str());
  _putenv_s(name, value.c_str());
}

}  // namespace lmx::cli
