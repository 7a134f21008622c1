// The system colour chooser as a modal dialog. Without a display the "user" is a hook that
// a test installs; with no hook the chooser is cancelled at once.
#pragma once

#ifdef _WIN32
#include "platform/win32/commdlg.h"
#else

#include "platform/window.h"

constexpr DWORD CC_RGBINIT = 0x00000001;
constexpr DWORD CC_FULLOPEN = 0x00000002;

struct CHOOSECOLORA {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;      // in: the initial colour with CC_RGBINIT; out: the chosen one
  COLORREF* lpCustColors;  // 16 entries
  DWORD Flags;
  LPARAM lCustData;
  void* lpfnHook;
  LPCSTR lpTemplateName;
};

// TRUE when the user confirms; rgbResult then holds the choice. FALSE when cancelled or when
// the chooser's window goes away before an answer (its owner destroyed).
BOOL ChooseColorA(CHOOSECOLORA* chooser);

// ---- Test seams (no Win32 counterpart) ----
// The user of the chooser: runs inside its modal loop with the chooser's window, may change
// chooser->rgbResult, and answers IDOK or IDCANCEL. Returns the hook in use before.
typedef int (*ChooseColorUser)(HWND dialog, CHOOSECOLORA* chooser, void* context);
struct ChooseColorHook {
  ChooseColorUser user;
  void* context;
};
ChooseColorHook SetChooseColorHook(ChooseColorHook hook);

#endif  // _WIN32
