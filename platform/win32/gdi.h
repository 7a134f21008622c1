// GDI: the platform's own (gdi32), with the test seams of our window layer.
#pragma once

#include <cstdint>

#include "platform/win32/window.h"

// What a top-level window shows in its client area, read back from the display; valid until
// the next call.
struct WindowBitmap {
  const uint32_t* pixels;  // 0x00RRGGBB per pixel, rows top-down, no padding
  int width;
  int height;
};
bool GetWindowBitmap(HWND topLevel, WindowBitmap* bitmap);
// GDI objects of this process made since it started, as the platform counts them.
int LiveGdiObjectCount();
