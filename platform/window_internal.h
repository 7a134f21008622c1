// Shared between the window manager and GDI of the stand-in layer; not for product code.
#pragma once

#include <cstdint>

#include "platform/window.h"

namespace window_internal {

// The offscreen bitmap of a top-level window (0x00RRGGBB, rows top-down); null for a child.
uint32_t* TopLevelBitmap(HWND window, int* width, int* height);

// The drawing of the built-in controls, in gdi.cpp.
void PaintStatic(HWND window);
void PaintEdit(HWND window, bool focused);
void PaintCheckBox(HWND window, bool checked, bool pushed);
void PaintPushButton(HWND window, bool pushed);
void PaintUpDown(HWND window);

}  // namespace window_internal
