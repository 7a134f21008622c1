// The pictures of a rendered clip: the title (text or picture) over the background, in
// every role a render source is asked for.
#pragma once

#include <string>

#include "cli/options/options.h"
#include "host/host_objects.h"

namespace lmx::cli {

// Fills the render source's pictures and title rectangle for the clip; false with a
// one-line message when a file or the font cannot be used. `warning`, when given, gets what
// the user should hear of a scene built anyway (characters no font has, a tiny title).
bool BuildScene(const RenderOptions& options, host::RenderSource* source, std::string* error,
                std::string* warning = nullptr);

}  // namespace lmx::cli
