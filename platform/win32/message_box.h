// The message box: the platform's own, with the test seam of our window layer. While a hook
// is installed, the platform's box is answered by the hook from inside its modal loop; without
// one the call goes straight to the platform.
#pragma once

#include "platform/win32/wintypes.h"

typedef int (*MessageBoxUser)(HWND box, LPCSTR text, LPCSTR caption, UINT flags, void* context);
struct MessageBoxHook {
  MessageBoxUser user;
  void* context;
};
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

int SeamMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);
#define MessageBoxA SeamMessageBoxA
