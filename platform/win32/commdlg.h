// The common dialogs: the platform's own (comdlg32), with the test seam of our window layer.
// While a hook is installed, the platform's colour chooser is answered by the hook from inside
// its modal loop; without one the call goes straight to the platform.
#pragma once

#include "platform/win32/window.h"

#include <commdlg.h>

typedef int (*ChooseColorUser)(HWND dialog, CHOOSECOLORA* chooser, void* context);
struct ChooseColorHook {
  ChooseColorUser user;
  void* context;
};
ChooseColorHook SetChooseColorHook(ChooseColorHook hook);

BOOL SeamChooseColorA(CHOOSECOLORA* chooser);
#define ChooseColorA SeamChooseColorA
