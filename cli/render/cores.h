// The machine as a render sees it: the cores this process may run on, how many worker
// processes it may start, and the environment the effect reads its thread count from.
#pragma once

#include <string>

namespace lmx::cli {

// At least 1; a confined process has fewer than the machine.
int ProcessCores();
// 1 where a render cannot start worker processes: its frames are then rendered in this one.
int MaxRenderProcesses();
// Sets `name` for this process and for the modules it loads afterwards.
void SetProcessEnvironment(const char* name, const std::string& value);

}  // namespace lmx::cli
