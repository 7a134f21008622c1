// The `lmxfire render` command line that renders what the preview shows: the clip's own
// options, with the values set in the panel in place of those given.
#pragma once

#include <string>
#include <vector>

#include "cli/options/options.h"

namespace lmx::cli {

// The panel's values replace the clip's `--param` values of their fields and are written into
// every key frame, which is what the preview does with them; key frames stay where they were.
RenderOptions WithPanelValues(const RenderOptions& o, const std::vector<host::ParamValue>& values);

// The arguments after the program name, "render" first; the output is the preview's -o, or
// fire.gif.
std::vector<std::string> RenderCommandArgs(const RenderOptions& o, const std::string& module);

// One line for a POSIX shell.
std::string ShellCommand(const std::vector<std::string>& args);

}  // namespace lmx::cli
