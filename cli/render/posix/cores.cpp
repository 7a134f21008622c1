#include "cli/render/cores.h"

#include <cstdlib>

namespace lmx::cli {

// The bound of -j.
int MaxRenderProcesses() { return 256; }

void SetProcessEnvironment(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}

}  // namespace lmx::cli
