// The plain message box. Without an owner window it writes to standard error; with one it is
// modal over the owner's top-level window, and a test hook plays the user who answers it.
#pragma once

#ifdef _WIN32
#include "platform/win32/message_box.h"
#else

#include "platform/wintypes.h"

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);

// ---- Test seams (no Win32 counterpart) ----
// Runs inside the modal loop of a box that has an owner window and answers it (IDOK without
// a hook). Returns the hook in use before.
typedef int (*MessageBoxUser)(HWND box, LPCSTR text, LPCSTR caption, UINT flags, void* context);
struct MessageBoxHook {
  MessageBoxUser user;
  void* context;
};
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

#endif  // _WIN32
