#include "platform/user_input.h"

#include "platform/commctrl.h"

namespace {

// Input reaches only a window that is shown and enabled all the way up.
bool TakesInput(HWND window) {
  if (!IsWindowVisible(window)) return false;
  for (HWND w = window; w; w = GetAncestor(w, GA_PARENT)) {
    if (!IsWindowEnabled(w)) return false;
  }
  return true;
}

}  // namespace

bool UserTypeText(HWND edit, const char* text) {
  if (!TakesInput(edit)) return false;
  SetFocus(edit);
  if (GetFocus() != edit) return false;
  SendMessageA(edit, EM_SETSEL, 0, -1);
  if (!text || !*text) {
    SendMessageA(edit, WM_CHAR, VK_BACK, 1);
    return true;
  }
  for (const char* p = text; *p && IsWindow(edit); ++p) {
    SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(*p), 1);
  }
  return true;
}

bool UserPressKey(UINT virtualKey) {
  HWND focus = GetFocus();
  if (!focus) return false;
  SendMessageA(focus, WM_KEYDOWN, virtualKey, 1);
  if ((virtualKey == VK_RETURN || virtualKey == VK_BACK) && IsWindow(focus))
    SendMessageA(focus, WM_CHAR, virtualKey, 1);
  if (IsWindow(focus)) SendMessageA(focus, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
  return true;
}

bool UserClick(HWND window, POINT point) {
  if (!TakesInput(window)) return false;
  LPARAM where = MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
  SendMessageA(window, WM_LBUTTONDOWN, 1 /* MK_LBUTTON */, where);
  if (IsWindow(window)) SendMessageA(window, WM_LBUTTONUP, 0, where);
  return true;
}

bool UserClickCenter(HWND window) {
  RECT client;
  if (!GetClientRect(window, &client)) return false;
  return UserClick(window, {client.right / 2, client.bottom / 2});
}

bool UserClickUpDownArrow(HWND upDown, bool up) {
  RECT client;
  if (!GetClientRect(upDown, &client)) return false;
  return UserClick(upDown, {client.right / 2, up ? client.bottom / 4 : client.bottom * 3 / 4});
}

bool UserMoveFocus(HWND window) {
  if (!TakesInput(window)) return false;
  SetFocus(window);
  return true;
}
