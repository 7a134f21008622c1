// What a render asks of its output and of the machine, settled before anything is rendered.
#pragma once

#include <string>

#include "cli/options.h"
#include "cli/output_name.h"

namespace lmx::cli {

// Checks the options that depend on the output type (transparency, video encoder settings),
// routes a transparent clip through the rgba target and fills in the worker count (one a
// core unless -j says). False with a one-line usage message.
bool PlanRender(OutputKind kind, RenderOptions* o, std::string* error);

// The environment's settings for the effect, checked before a command uses them:
// LMXFIRE_THREADS a whole number of threads (0 or unset: one a core) and
// LMXFIRE_MEMORY_LIMIT a size. False with a message naming the variable.
bool CheckEnvironment(std::string* error);

// The cores this process may run on.
int UsableCores();

// Shares the cores between the workers: each worker's effect gets cores / workers threads
// (of the render's cores when a video encoder has its own) unless LMXFIRE_THREADS already
// says how many. Call before starting the effect.
void ShareCores(const RenderOptions& o);

}  // namespace lmx::cli
