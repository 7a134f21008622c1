#include "platform/commctrl.h"

#include <cstdio>
#include <cstdlib>

#include "platform/window_internal.h"

namespace {

// Extra bytes of an up-down control: lower, upper, position, buddy.
constexpr int kLower = 0;
constexpr int kUpper = 1 * static_cast<int>(sizeof(LONG_PTR));
constexpr int kPos = 2 * static_cast<int>(sizeof(LONG_PTR));
constexpr int kBuddy = 3 * static_cast<int>(sizeof(LONG_PTR));

LONG_PTR Get(HWND window, int field) { return GetWindowLongPtrA(window, field); }
void Set(HWND window, int field, LONG_PTR value) { SetWindowLongPtrA(window, field, value); }
DWORD Style(HWND window) { return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)); }
HWND Buddy(HWND window) {
  HWND buddy = reinterpret_cast<HWND>(Get(window, kBuddy));
  return IsWindow(buddy) ? buddy : nullptr;
}

void ClampedRange(HWND window, int* low, int* high) {
  int lower = static_cast<int>(Get(window, kLower)), upper = static_cast<int>(Get(window, kUpper));
  *low = lower < upper ? lower : upper;
  *high = lower < upper ? upper : lower;
}

void WriteBuddy(HWND window) {
  HWND buddy = Buddy(window);
  if (!buddy || !(Style(window) & UDS_SETBUDDYINT)) return;
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(Get(window, kPos)));
  SetWindowTextA(buddy, text);
}

// Takes the position from the buddy's text, as the control does before it moves; false when
// the text is no number in range.
bool ReadBuddy(HWND window) {
  HWND buddy = Buddy(window);
  if (!buddy || !(Style(window) & UDS_SETBUDDYINT)) return true;
  char text[kMaxWindowText];
  GetWindowTextA(buddy, text, sizeof text);
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  int low, high;
  ClampedRange(window, &low, &high);
  if (end == text || *end || value < low || value > high) return false;
  Set(window, kPos, value);
  return true;
}

// The border of an edit buddy the arrows lie over.
constexpr int kBuddyBorder = 2;

void AttachBuddy(HWND window, HWND buddy) {
  Set(window, kBuddy, reinterpret_cast<LONG_PTR>(buddy));
  if (!buddy || !(Style(window) & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  // The buddy gives up the room the arrows take, at its right (or left) edge.
  RECT buddyRect, ownRect;
  GetWindowRect(buddy, &buddyRect);
  GetClientRect(window, &ownRect);
  POINT topLeft = {buddyRect.left, buddyRect.top};
  ScreenToClient(GetAncestor(buddy, GA_PARENT), &topLeft);
  int buddyWidth = buddyRect.right - buddyRect.left, height = buddyRect.bottom - buddyRect.top;
  int width = ownRect.right;
  if (width > buddyWidth) width = buddyWidth;
  bool right = Style(window) & UDS_ALIGNRIGHT;
  MoveWindow(buddy, right ? topLeft.x : topLeft.x + width, topLeft.y, buddyWidth - width, height,
             TRUE);
  // Over an edit the arrows overlap its border, so the two look like one control: moved onto
  // it at the right, widened over it at the left.
  char buddyClass[8] = {};
  bool edit = GetClassNameA(buddy, buddyClass, sizeof buddyClass) == 4;
  for (int i = 0; edit && i < 4; ++i) edit = (buddyClass[i] & ~0x20) == "EDIT"[i];
  const int overlap = edit ? kBuddyBorder : 0;
  MoveWindow(window, right ? topLeft.x + buddyWidth - width - overlap : topLeft.x, topLeft.y,
             right ? width : width + overlap, height, TRUE);
}

void Step(HWND window, bool up) {
  ReadBuddy(window);
  int lower = static_cast<int>(Get(window, kLower)), upper = static_cast<int>(Get(window, kUpper));
  NMUPDOWN change = {};
  change.hdr.hwndFrom = window;
  change.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(window));
  change.hdr.code = UDN_DELTAPOS;
  change.iPos = static_cast<int>(Get(window, kPos));
  change.iDelta = (up == (upper >= lower)) ? 1 : -1;
  HWND parent = GetAncestor(window, GA_PARENT);
  LRESULT refused =
      SendMessageA(parent, WM_NOTIFY, change.hdr.idFrom, reinterpret_cast<LPARAM>(&change));
  if (refused || !IsWindow(window)) return;
  int low, high;
  ClampedRange(window, &low, &high);
  long long next = static_cast<long long>(Get(window, kPos)) + change.iDelta;
  if (next < low) next = (Style(window) & UDS_WRAP) ? high : low;
  if (next > high) next = (Style(window) & UDS_WRAP) ? low : high;
  if (next == Get(window, kPos)) return;
  Set(window, kPos, static_cast<LONG_PTR>(next));
  WriteBuddy(window);
  InvalidateRect(window, nullptr, TRUE);
}

LRESULT UpDownProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // The system's default range runs from 100 down to 0.
      Set(window, kLower, 100);
      Set(window, kUpper, 0);
      Set(window, kPos, 0);
      if (Style(window) & UDS_AUTOBUDDY) AttachBuddy(window, GetWindow(window, GW_HWNDPREV));
      return 0;
    case UDM_SETRANGE:
      Set(window, kLower, static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam))));
      Set(window, kUpper, static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))));
      return 0;
    case UDM_GETRANGE:
      return MAKELONG(static_cast<WORD>(Get(window, kUpper)),
                      static_cast<WORD>(Get(window, kLower)));
    case UDM_SETPOS: {
      int low, high;
      ClampedRange(window, &low, &high);
      int pos = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
      if (pos < low) pos = low;
      if (pos > high) pos = high;
      LONG_PTR previous = Get(window, kPos);
      Set(window, kPos, pos);
      WriteBuddy(window);
      return MAKELONG(static_cast<WORD>(previous), 0);
    }
    case UDM_GETPOS: {
      bool ok = ReadBuddy(window);
      return MAKELONG(static_cast<WORD>(Get(window, kPos)), ok ? 0 : 1);
    }
    case UDM_SETBUDDY: {
      HWND previous = Buddy(window);
      AttachBuddy(window, reinterpret_cast<HWND>(wParam));
      return reinterpret_cast<LRESULT>(previous);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(Buddy(window));
    case WM_LBUTTONDOWN: {
      RECT client;
      GetClientRect(window, &client);
      int y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
      Step(window, y < client.bottom / 2);
      return 0;
    }
    case WM_PAINT:
      window_internal::PaintUpDown(window);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) {
  if (!classes || classes->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  static bool registered = false;
  if (registered) return TRUE;
  WNDCLASSA upDown = {};
  upDown.lpfnWndProc = UpDownProc;
  upDown.cbWndExtra = 4 * static_cast<int>(sizeof(LONG_PTR));
  upDown.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
  upDown.lpszClassName = UPDOWN_CLASSA;
  registered = RegisterClassA(&upDown) != 0;
  return registered ? TRUE : FALSE;
}

void InitCommonControls() {
  const INITCOMMONCONTROLSEX all = {sizeof(INITCOMMONCONTROLSEX), ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&all);
}
