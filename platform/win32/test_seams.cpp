// The window layer's test seams over the platform's own message box, colour chooser, window
// list and display.
#include <utility>
#include <vector>

#include "platform/commdlg.h"
#include "platform/gdi.h"
#include "platform/message_box.h"
#include "platform/window.h"

#undef MessageBoxA
#undef ChooseColorA

namespace {

// Lets a callback play the user in the platform's real message box and colour chooser, and reports
// window pixels and counts of live windows and GDI objects. With a callback installed, a seam call
// keeps a record on its stack, points a global at it and opens the real dialog. A timer started as
// the dialog comes up runs the callback inside the modal loop and posts its answer as a button
// click. A nested call saves the outer record and puts it back afterwards.
MessageBoxHook g_boxHook = {nullptr, nullptr};
ChooseColorHook g_chooserHook = {nullptr, nullptr};

// The box being shown, for the thread's activation hook.
struct PendingBox {
  HHOOK hook;
  LPCSTR text;
  LPCSTR caption;
  UINT flags;
  bool answered;
};
PendingBox* g_box = nullptr;

// The user answers from inside the box's modal loop, once the box is up and has the focus.
void CALLBACK AnswerBox(HWND box, UINT, UINT_PTR timer, DWORD) {
  KillTimer(box, timer);
  int answer = g_boxHook.user(box, g_box->text, g_box->caption, g_box->flags, g_boxHook.context);
  // The callback may have closed the box itself, hence the test. The answer serves as the button
  // id, so IDOK arrives as a click on OK would.
  if (IsWindow(box)) PostMessageA(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
}

LRESULT CALLBACK OnBoxActivation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && g_box && !g_box->answered) {
    // Set before the timer starts: a box can be activated more than once, and a second timer would
    // run the callback again.
    g_box->answered = true;
    SetTimer(reinterpret_cast<HWND>(wParam), 1, 0, AnswerBox);
  }
  return CallNextHookEx(g_box ? g_box->hook : nullptr, code, wParam, lParam);
}

struct PendingChooser {
  CHOOSECOLORA* original;
  COLORREF pick;  // what the user chose in the chooser
};

PendingChooser* g_chooser = nullptr;

// As for the box: the user answers once the chooser is up.
void CALLBACK AnswerChooser(HWND dialog, UINT, UINT_PTR timer, DWORD) {
  KillTimer(dialog, timer);
  g_chooser->pick = g_chooser->original->rgbResult;
  int answer = g_chooserHook.user(dialog, g_chooser->original, g_chooserHook.context);
  // Moves the callback's colour into the record and restores the caller's, so a cancelled chooser
  // changes nothing. With 0x0000FF on entry and 0x00FF00 written by the callback, pick ends as
  // 0x00FF00 and rgbResult as 0x0000FF.
  std::swap(g_chooser->pick, g_chooser->original->rgbResult);
  if (IsWindow(dialog)) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(answer == IDOK ? IDOK : IDCANCEL, BN_CLICKED), 0);
  }
}

UINT_PTR CALLBACK OnChooserMessage(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) SetTimer(dialog, 1, 0, AnswerChooser);
  return 0;
}

BOOL CALLBACK CountChild(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND window, LPARAM count) {
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  // Returning before EnumChildWindows leaves out this window's children as well.
  if (lstrcmpiA(name, "IME") == 0) return TRUE;
  ++*reinterpret_cast<int*>(count);
  EnumChildWindows(window, CountChild, count);
  return TRUE;
}

std::vector<uint32_t> g_bitmap;

// Taken during static initialisation; LiveGdiObjectCount subtracts it, so its result can be
// negative.
const DWORD g_gdiAtStart = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);

}  // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  MessageBoxHook previous = g_boxHook;
  g_boxHook = hook;
  return previous;
}

int SeamMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
  if (!g_boxHook.user) return MessageBoxA(owner, text, caption, flags);
  PendingBox box = {nullptr, text, caption, flags, false};
  PendingBox* outer = g_box;
  g_box = &box;
  // Limited to the current thread, so activations on other threads do not reach this record.
  box.hook = SetWindowsHookExA(WH_CBT, OnBoxActivation, nullptr, GetCurrentThreadId());
  int answer = MessageBoxA(owner, text, caption, flags);
  if (box.hook) UnhookWindowsHookEx(box.hook);
  g_box = outer;
  return answer;
}

ChooseColorHook SetChooseColorHook(ChooseColorHook hook) {
  ChooseColorHook previous = g_chooserHook;
  g_chooserHook = hook;
  return previous;
}

BOOL SeamChooseColorA(CHOOSECOLORA* chooser) {
  if (!g_chooserHook.user || !chooser) return ChooseColorA(chooser);
  PendingChooser pending = {chooser, chooser->rgbResult};
  PendingChooser* outer = g_chooser;
  g_chooser = &pending;
  // The hook flag and procedure go into a copy, so the caller's own Flags and lpfnHook stay as
  // they were.
  CHOOSECOLORA copy = *chooser;
  copy.Flags |= CC_ENABLEHOOK;
  copy.lpfnHook = OnChooserMessage;
  BOOL chosen = ChooseColorA(&copy);
  g_chooser = outer;
  // The platform's chooser confirmed what the user picked (it does not take a colour from
  // outside its own controls).
  if (chosen) chooser->rgbResult = pending.pick;
  return chosen;
}

int LiveWindowCount() {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountTopLevel, reinterpret_cast<LPARAM>(&count));
  return count;
}

bool GetWindowBitmap(HWND topLevel, WindowBitmap* bitmap) {
  if (!bitmap || !IsWindow(topLevel) || (GetWindowLongA(topLevel, GWL_STYLE) & WS_CHILD)) {
    return false;
  }
  RECT client;
  GetClientRect(topLevel, &client);
  const int width = client.right, height = client.bottom;
  if (width <= 0 || height <= 0) return false;
  UpdateWindow(topLevel);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, so the first pixel copied is the top left one.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC window = GetDC(topLevel);
  HBITMAP dib = CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(window);
  bool ok = dib && memory;
  if (ok) {
    HGDIOBJ old = SelectObject(memory, dib);
    ok = BitBlt(memory, 0, 0, width, height, window, 0, 0, SRCCOPY) != 0;
    // GDI may batch drawing calls; the flush completes the copy before the bits are read directly.
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    // The caller gets a pointer into this shared vector, so its pixels last only until the next
    // successful capture. At 32 bits a pixel the rows have no padding, so width * height values
    // cover the image.
    g_bitmap.assign(pixels, pixels + static_cast<size_t>(width) * height);
    for (uint32_t& p : g_bitmap) p &= 0xFFFFFF;
    SelectObject(memory, old);
  }
  if (memory) DeleteDC(memory);
  if (dib) DeleteObject(dib);
  ReleaseDC(topLevel, window);
  if (!ok) return false;
  *bitmap = {g_bitmap.data(), width, height};
  return true;
}

int LiveGdiObjectCount() {
  return static_cast<int>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) -
         static_cast<int>(g_gdiAtStart);
}
