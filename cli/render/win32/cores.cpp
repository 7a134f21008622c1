#include "cli/render/cores.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/wintypes.h"

namespace lmx::cli {

int ProcessCores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// No fork: the effect's threads use the cores instead.
int MaxRenderProcesses() { return 1; }

void SetProcessEnvironment(const char* name, const std::string& value) {
  // The process's block, which a module's own C runtime reads when it loads, and this C
  // runtime's copy, which getenv reads.
  SetEnvironmentVariableA(name, value.c_str());
  _putenv_s(name, value.c_str());
}

}  // namespace lmx::cli
