// What a user does, for tests of windows without a display: each action is the messages the
// input would produce, sent through the ordinary dispatch. Input to a hidden or disabled
// window (or one inside such a window) is dropped, as the system would drop it.
#pragma once

#include "platform/window.h"

// Focuses the edit, selects its text and types `text` over it; an empty text clears it.
// False when the edit takes no input.
bool UserTypeText(HWND edit, const char* text);
// A key pressed and released in the window that has the focus (WM_KEYDOWN, WM_CHAR for
// Return and Backspace, WM_KEYUP). False without a focus.
bool UserPressKey(UINT virtualKey);
// A left click at a point of the window's client area.
bool UserClick(HWND window, POINT point);
// A click at the middle of the window.
bool UserClickCenter(HWND window);
// A click on the upper (up) or lower arrow of an up-down control.
bool UserClickUpDownArrow(HWND upDown, bool up);
// The focus moved by the user (a click elsewhere or Tab): SetFocus.
bool UserMoveFocus(HWND window);
