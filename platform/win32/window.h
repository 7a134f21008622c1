// The window manager: the platform's own (user32), plus the in-memory dialog template the
// panel describes its dialog with, which is turned into the platform's template form.
#pragma once

#include "platform/win32/wintypes.h"

// A dialog template in the form the product code writes it: positions and sizes in dialog
// units, items in creation (tab) order.
struct DLGITEMTEMPLATEA {
  DWORD style;
  short x, y, cx, cy;
  WORD id;
  LPCSTR windowClass;  // "STATIC", "EDIT", "BUTTON" or a registered class
  LPCSTR text;
};
struct DLGTEMPLATEA {
  DWORD style;
  short x, y, cx, cy;
  LPCSTR fontName;  // with DS_SETFONT
  WORD pointSize;
  const DLGITEMTEMPLATEA* items;
  WORD itemCount;
};

// Window texts the window layer's users read at most.
constexpr int kMaxWindowText = 256;

// Windows of this thread alive now (the input method's own windows not counted).
int LiveWindowCount();

// Builds the platform's template from `dialogTemplate` and creates the dialog with the real
// dialog manager. Null when the template cannot be built or the dialog not created.
HWND CreateDialogIndirectParamA(HINSTANCE instance, const DLGTEMPLATEA* dialogTemplate, HWND parent,
                                DLGPROC dialogProc, LPARAM initParam);
