#include "platform/message_box.h"

#include <cstdio>

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT flags) {
  const char* kind = (flags & 0xF0u) == MB_ICONERROR ? "error" : "warning";
  if (caption && *caption)
    std::fprintf(stderr, "%s: %s: %s\n", caption, kind, text ? text : "");
  else
    std::fprintf(stderr, "%s: %s\n", kind, text ? text : "");
  return 1;  // IDOK
}
