// The plain message box. Without a display it writes to standard error.
#pragma once

#include "platform/wintypes.h"

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);
