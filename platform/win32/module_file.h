// The platform's own calls, from <windows.h>.
#pragma once

#include "platform/win32/wintypes.h"
