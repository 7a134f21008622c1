// The `lmxfire render` command line that renders what the preview shows: the clip's own
// options, with the values set in the panel in place of those given.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

namespace lmx::cli {

// The clip with a value set in the panel while it showed frame `frame`, whose keyed fields
// held `shown` (that frame's values, interpolated between key frames). A global field, and a
// keyed one that holds one value over the whole clip, change for the whole clip: the clip's
// `--param` value, and every key frame that sets the field. A keyed field that changes from key
// frame to key frame changes at that frame, as in a key-frame editor: in its key frame, or in
// one made there from `shown`, so the frame's other fields keep the values it showed.
RenderOptions WithPanelEdit(const RenderOptions& o, const host::ParamValue& value, int32_t frame,
                            const std::vector<host::ParamValue>& shown);

// The arguments after the program name, "render" first; the output is the preview's -o, or
// fire.gif.
std::vector<std::string> RenderCommandArgs(const RenderOptions& o, const std::string& module);

// One line for a POSIX shell.
std::string ShellCommand(const std::vector<std::string>& args);

}  // namespace lmx::cli
