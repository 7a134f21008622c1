#include "cli/render/cores.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace lmx::cli {

int ProcessCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The bound of -j.
int MaxRenderProcesses() { return 256; }

void SetProcessEnvironment(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}

}  // namespace lmx::cli
