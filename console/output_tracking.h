// The temporaries of the outputs being written, for RemoveTemporaryOutputs: each platform's
// output file names its temporary here while it exists.
#pragma once

#include <string>

namespace lmx::host {

void TrackTemporary(const std::string& name);
void UntrackTemporary(const std::string& name);

}  // namespace lmx::host
