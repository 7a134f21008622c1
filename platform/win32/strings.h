// Code pages, string resources and wide strings: the platform's own. A module's string table
// is a real resource of its file, so there is nothing to register.
#pragma once

#include "platform/win32/wintypes.h"

struct StringResource {
  UINT id;
  const char* text;
};
inline BOOL RegisterStringTable(HINSTANCE, const StringResource*, size_t) { return TRUE; }
inline void UnregisterStringTable(HINSTANCE) {}
