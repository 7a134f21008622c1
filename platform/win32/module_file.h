// Module handles and file names: the platform's own calls, from <windows.h>.
#pragma once

#include "platform/win32/wintypes.h"

// The characters that end a directory in a path: both of the platform's separators.
constexpr char kPathSeparators[] = "\\/";
