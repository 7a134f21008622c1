// The common controls the panel uses: the up-down control ("msctls_updown32") and the
// tooltip record a host fills through the panel.
#pragma once

#ifdef _WIN32
#include "platform/win32/commctrl.h"
#else

#include "platform/window.h"

// Registers the common control classes; idempotent. TRUE when the classes asked for are
// available. InitCommonControls answers nothing, as on Windows.
struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};
constexpr DWORD ICC_UPDOWN_CLASS = 0x00000010;
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes);
void InitCommonControls();

constexpr char UPDOWN_CLASSA[] = "msctls_updown32";
constexpr DWORD UDS_WRAP = 0x0001;
constexpr DWORD UDS_SETBUDDYINT = 0x0002;
constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
constexpr DWORD UDS_ALIGNLEFT = 0x0008;
constexpr DWORD UDS_AUTOBUDDY = 0x0010;  // the buddy is the sibling created just before
constexpr DWORD UDS_ARROWKEYS = 0x0020;
constexpr DWORD UDS_NOTHOUSANDS = 0x0080;
constexpr UINT UDM_SETRANGE = WM_USER + 101;  // lParam: MAKELONG(upper, lower)
constexpr UINT UDM_GETRANGE = WM_USER + 102;
constexpr UINT UDM_SETPOS = WM_USER + 103;  // lParam: MAKELONG(pos, 0); answers the old one
constexpr UINT UDM_GETPOS = WM_USER + 104;  // MAKELONG(pos, nonzero on error)
constexpr UINT UDM_SETBUDDY = WM_USER + 105;
constexpr UINT UDM_GETBUDDY = WM_USER + 106;
constexpr UINT UDN_FIRST = 0u - 721u;
// Sent before the position moves; a nonzero answer keeps it where it is.
constexpr UINT UDN_DELTAPOS = UDN_FIRST - 1u;

struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
};

// The tooltip record; hosts pass it to the panel's hit test.
struct TOOLINFOW {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPWSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
};
constexpr UINT TTF_IDISHWND = 0x0001;
constexpr UINT TTF_CENTERTIP = 0x0002;
inline LPWSTR const LPSTR_TEXTCALLBACKW = reinterpret_cast<LPWSTR>(static_cast<intptr_t>(-1));

#endif  // _WIN32
