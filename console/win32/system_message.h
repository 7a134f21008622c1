// The platform's own words for a Win32 error code, for messages that name what failed.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace lmx::host {

// The system's message for `code` without its closing full stop and line break, or
// "error N" when the system has none.
std::string SystemMessage(DWORD code);

}  // namespace lmx::host
