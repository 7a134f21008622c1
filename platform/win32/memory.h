// Global memory on Windows, for platform/memory.h. Product code keeps calling GlobalAlloc and
// GlobalFree; here they are routed through the seam, which hands out real global-memory blocks
// so that a host may free what it is given.
#pragma once

#include "platform/win32/wintypes.h"

HGLOBAL SeamGlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL SeamGlobalFree(HGLOBAL block);
#define GlobalAlloc SeamGlobalAlloc
#define GlobalFree SeamGlobalFree
