// The slice of GDI the panel draws with, over an offscreen 32-bit bitmap per top-level window
// (bytes blue, green, red, 0; rows top-down). A window's device context draws in its client
// coordinates, clipped to the window and its ancestors.
#pragma once

#ifdef _WIN32
#include "platform/win32/gdi.h"
#else

#include "platform/window.h"

typedef void* HGDIOBJ;
typedef HGDIOBJ HPEN;

constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
  return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) |
         (static_cast<COLORREF>(blue) << 16);
}
constexpr BYTE GetRValue(COLORREF color) { return static_cast<BYTE>(color & 0xFF); }
constexpr BYTE GetGValue(COLORREF color) { return static_cast<BYTE>((color >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF color) { return static_cast<BYTE>((color >> 16) & 0xFF); }

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// Stock objects: never deleted.
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
HGDIOBJ GetStockObject(int object);
// Null when memory is short.
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH GetSysColorBrush(int index);  // stock
// Returns the object selected before; null for a null or foreign object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// FALSE for stock objects and objects selected into a context.
BOOL DeleteObject(HGDIOBJ object);

// Outline with the pen (one pixel; none with NULL_PEN, which shrinks the figure by one pixel
// to the right and bottom), inside filled with the brush. Right and bottom are exclusive.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF GetPixel(HDC dc, int x, int y);

// Three-dimensional edges: an outer and an inner ring, each raised or sunken.
constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BDR_RAISEDINNER = 0x0004;
constexpr UINT BDR_SUNKENINNER = 0x0008;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x0001;
constexpr UINT BF_TOP = 0x0002;
constexpr UINT BF_RIGHT = 0x0004;
constexpr UINT BF_BOTTOM = 0x0008;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);

// Text in the one built-in font: a 3 x 5 cell per character on a 4-pixel advance; digits,
// letters (as capitals) and the common signs, other characters as a block. Drawn in the text
// colour, no background.
COLORREF SetTextColor(HDC dc, COLORREF color);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);

// ---- Test seams (no Win32 counterpart) ----
// The bitmap a top-level window paints into; false for a child or a dead window.
struct WindowBitmap {
  const uint32_t* pixels;  // 0x00RRGGBB per pixel, rows top-down, no padding
  int width;
  int height;
};
bool GetWindowBitmap(HWND topLevel, WindowBitmap* bitmap);
// GDI objects and device contexts alive now (stock objects not counted).
int LiveGdiObjectCount();

#endif  // _WIN32
