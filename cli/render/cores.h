// The machine as a render sees it: the cores this process may run on, how many worker
// processes it may start, and the environment the effect reads its thread count from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/thread_host.h"

namespace lmx::cli {

// At least 1; a confined process has fewer than the machine. The same count as the effect's
// worker pool, so the workers, the encoder and the pool share one view of the machine.
inline int ProcessCores() {
  const int32_t cores = thread_host::UsableCores();
  return cores > 0 ? cores : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
// A render's cores split between rendering and a video encoder that holds frames back and
// runs beside it (H.264 at its defaults takes about as long as a frame's render and
// conversion). The encoder's thread count is part of its bytes, so the split follows from the
// cores alone, never from -j.
struct CoreSplit {
  int render;
  int encoder;
};
inline CoreSplit SplitCores(int cores) {
  const int render = cores < 2 ? 1 : cores / 2;
  return {render, cores > render ? cores - render : 1};
}
// 1 where a render cannot start worker processes: its frames are then rendered in this one.
int MaxRenderProcesses();
// Sets `name` for this process and for the modules it loads afterwards.
void SetProcessEnvironment(const char* name, const std::string& value);

}  // namespace lmx::cli
