// Renders spread over a Slurm cluster: `render --slurm` submits a job array over frame ranges
// and a job that joins them; the tasks and the join run hidden commands of lmxfire itself.
// A run resumes: frames already finished are verified and kept.
#pragma once

#include <string>

#include "cli/options/options.h"
#include "cli/output/output_name.h"

namespace lmx::cli {

// `render --slurm`: prepares the run directory and submits what is missing.
int RunOnCluster(const CommandLine& line, const RenderOptions& o, OutputKind kind);
// `render` without --slurm over an output whose run directory describes this same render:
// renders the missing frames here, then joins. Sets *handled to false when there is no such
// run, so the ordinary render goes on.
int ResumeHere(const CommandLine& line, const RenderOptions& o, OutputKind kind, bool* handled);
// `farm-task DIR INDEX DIGEST`: renders chunk INDEX of the run in DIR, whose description
// must still have the digest the submitting command gave.
int RunFarmTask(const std::string& directory, int index, const std::string& digest);
// `farm-join DIR DIGEST`: verifies every frame of the run and assembles its output.
int RunFarmJoin(const std::string& directory, const std::string& digest);

}  // namespace lmx::cli
