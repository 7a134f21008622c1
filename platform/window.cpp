#include "platform/window.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/window_internal.h"

namespace {

constexpr int kMaxClasses = 32;
constexpr int kMaxWindows = 4096;
constexpr int kMaxProps = 4;
constexpr int kClassNameBytes = 40;
constexpr int kPropNameBytes = 16;
constexpr int kExtraSlots = kMaxWindowExtraBytes / static_cast<int>(sizeof(LONG_PTR));
// Handles carry a tag and a generation, so a stale or invented value is never a window.
constexpr uintptr_t kHandleTag = 0x5A000000u;

struct WindowClass {
  char name[kClassNameBytes];
  WNDPROC proc;
  int wndExtra;
  void* background;
  HINSTANCE instance;
  bool used;
};

struct Prop {
  char name[kPropNameBytes];
  void* data;
};

struct Window : SeamAllocated {
  HWND handle;
  Window* parent;  // children only
  Window* owner;   // top-level windows only
  Window* firstChild;
  Window* nextSibling;
  const WindowClass* windowClass;
  WNDPROC proc;
  DWORD style;
  DWORD exStyle;
  int id;
  LONG_PTR userData;
  RECT rect;  // in the parent's client area, or on the screen
  char text[kMaxWindowText];
  LONG_PTR extra[kExtraSlots];
  Prop props[kMaxProps];
  bool invalid;
  bool erase;
  bool destroying;
  uint32_t* bitmap;
  int bitmapWidth;
  int bitmapHeight;
};

WindowClass g_classes[kMaxClasses];
Window* g_windows[kMaxWindows];
uint8_t g_generations[kMaxWindows];
HWND g_focus = nullptr;

Window* FromHandle(HWND handle) {
  auto value = reinterpret_cast<uintptr_t>(handle);
  if ((static_cast<uint64_t>(value) & ~uint64_t{0x00FFFFFF}) != kHandleTag) return nullptr;
  uintptr_t slot = (value & 0xFFFF) - 1;
  if (slot >= static_cast<uintptr_t>(kMaxWindows)) return nullptr;
  Window* window = g_windows[slot];
  return window && window->handle == handle ? window : nullptr;
}

Window* Live(HWND handle) {
  Window* window = FromHandle(handle);
  return window && !window->destroying ? window : nullptr;
}

LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);

HBRUSH SysColorBackground(int index) {
  return reinterpret_cast<HBRUSH>(static_cast<intptr_t>(index + 1));
}

void EnsureSystemClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  struct System {
    const char* name;
    WNDPROC proc;
    int extra;
    int background;
  };
  const System classes[] = {
      {"STATIC", StaticProc, 0, COLOR_BTNFACE},
      {"EDIT", EditProc, 2 * static_cast<int>(sizeof(LONG_PTR)), COLOR_WINDOW},
      {"BUTTON", ButtonProc, 2 * static_cast<int>(sizeof(LONG_PTR)), COLOR_BTNFACE},
      {"#32770", DefDlgProcA, DWLP_USER + static_cast<int>(sizeof(LONG_PTR)), COLOR_BTNFACE},
  };
  for (const System& c : classes) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = c.proc;
    wc.cbWndExtra = c.extra;
    wc.hbrBackground = SysColorBackground(c.background);
    wc.lpszClassName = c.name;
    RegisterClassA(&wc);
  }
}

const WindowClass* FindClass(LPCSTR name) {
  if (!name) return nullptr;
  for (const WindowClass& c : g_classes) {
    if (c.used && strcasecmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

void CopyText(char* out, LPCSTR text) {
  if (!text) text = "";
  size_t length = strnlen(text, kMaxWindowText - 1);
  std::memcpy(out, text, length);
  out[length] = 0;
}

// The window's origin on the screen.
POINT ScreenOrigin(const Window* window) {
  POINT origin{0, 0};
  for (; window; window = window->parent) {
    origin.x += window->rect.left;
    origin.y += window->rect.top;
  }
  return origin;
}

bool AllocateBitmap(Window* window) {
  HeapRelease(window->bitmap);
  window->bitmap = nullptr;
  int width = window->rect.right - window->rect.left;
  int height = window->rect.bottom - window->rect.top;
  window->bitmapWidth = width > 0 && height > 0 ? width : 0;
  window->bitmapHeight = width > 0 && height > 0 ? height : 0;
  if (window->bitmapWidth == 0) return true;
  size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t);
  window->bitmap = static_cast<uint32_t*>(HeapAllocate(bytes));
  if (!window->bitmap) return false;
  std::memset(window->bitmap, 0, bytes);
  return true;
}

void Unlink(Window* window) {
  if (!window->parent) return;
  Window** link = &window->parent->firstChild;
  while (*link && *link != window) link = &(*link)->nextSibling;
  if (*link) *link = window->nextSibling;
  window->nextSibling = nullptr;
}

void MarkDestroying(Window* window) {
  window->destroying = true;
  for (Window* child = window->firstChild; child; child = child->nextSibling) MarkDestroying(child);
}

void SendDestroy(Window* window) {
  SendMessageA(window->handle, WM_DESTROY, 0, 0);
  for (Window* child = window->firstChild; child; child = child->nextSibling) SendDestroy(child);
}

void FreeTree(Window* window) {
  while (window->firstChild) FreeTree(window->firstChild);
  SendMessageA(window->handle, WM_NCDESTROY, 0, 0);
  Unlink(window);
  if (g_focus == window->handle) g_focus = nullptr;
  g_windows[(reinterpret_cast<uintptr_t>(window->handle) & 0xFFFF) - 1] = nullptr;
  HeapRelease(window->bitmap);
  delete window;
}

bool EnabledChain(const Window* window) {
  for (; window; window = window->parent) {
    if (window->style & WS_DISABLED) return false;
  }
  return true;
}

LRESULT NotifyParent(HWND window, WORD code) {
  Window* w = Live(window);
  if (!w || !w->parent) return 0;
  return SendMessageA(w->parent->handle, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code),
                      reinterpret_cast<LPARAM>(window));
}

// ---- Static ----

LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_SETTEXT:
      InvalidateRect(window, nullptr, TRUE);
      break;
    case WM_PAINT:
      window_internal::PaintStatic(window);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// ---- Edit: extra[0] is whether the whole text is selected ----

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Live(window);
  if (!w) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case EM_SETSEL: {
      auto start = static_cast<intptr_t>(wParam);
      w->extra[0] =
          start == 0 && (lParam == -1 || lParam >= static_cast<LPARAM>(std::strlen(w->text)));
      return 0;
    }
    case WM_SETTEXT:
      w->extra[0] = 0;
      InvalidateRect(window, nullptr, TRUE);
      break;
    case WM_CHAR: {
      auto ch = static_cast<unsigned>(wParam);
      size_t length = std::strlen(w->text);
      bool replace = w->extra[0] != 0;
      if (ch == VK_BACK) {
        if (replace)
          length = 0;
        else if (length > 0)
          --length;
      } else if (ch < 0x20 || ch > 0xFF) {
        return 0;  // Return, Tab and the like do nothing in a single-line edit
      } else if ((w->style & ES_NUMBER) && (ch < '0' || ch > '9')) {
        return 0;  // refused, as a number-only edit refuses it
      } else {
        if (replace) length = 0;
        if (length + 1 >= sizeof w->text) return 0;
        w->text[length++] = static_cast<char>(ch);
      }
      w->text[length] = 0;
      w->extra[0] = 0;
      InvalidateRect(window, nullptr, TRUE);
      NotifyParent(window, EN_CHANGE);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      window_internal::PaintEdit(window, GetFocus() == window);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// ---- Button: extra[0] check state, extra[1] pushed ----

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Live(window);
  if (!w) return DefWindowProcA(window, message, wParam, lParam);
  DWORD type = w->style & BS_TYPEMASK;
  bool checkBox = type == BS_AUTOCHECKBOX || type == BS_CHECKBOX;
  switch (message) {
    case WM_GETDLGCODE:
      return checkBox ? DLGC_BUTTON : DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BM_GETCHECK:
      return checkBox ? w->extra[0] : 0;
    case BM_SETCHECK:
      if (checkBox) {
        w->extra[0] = wParam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
        InvalidateRect(window, nullptr, TRUE);
      }
      return 0;
    case BM_GETSTATE:
      return (checkBox ? w->extra[0] : 0) | (w->extra[1] ? BST_PUSHED : 0) |
             (GetFocus() == window ? BST_FOCUS : 0);
    case BM_SETSTATE:
      w->extra[1] = wParam != 0;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case BM_CLICK:
      SendMessageA(window, WM_LBUTTONDOWN, 1, 0);
      if (IsWindow(window)) SendMessageA(window, WM_LBUTTONUP, 0, 0);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(window);
      if (!Live(window)) return 0;
      w->extra[1] = 1;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_LBUTTONUP: {
      if (!w->extra[1]) return 0;
      w->extra[1] = 0;
      InvalidateRect(window, nullptr, TRUE);
      LONG x = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
      LONG y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
      if (x < 0 || y < 0 || x >= w->rect.right - w->rect.left || y >= w->rect.bottom - w->rect.top)
        return 0;  // released outside: no click
      if (type == BS_AUTOCHECKBOX) w->extra[0] = w->extra[0] ? BST_UNCHECKED : BST_CHECKED;
      // The parent may destroy the button while it handles the click.
      NotifyParent(window, BN_CLICKED);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      if (type == BS_OWNERDRAW) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_BUTTON;
        item.CtlID = static_cast<UINT>(w->id);
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = (w->extra[1] ? ODS_SELECTED : 0) | (GetFocus() == window ? ODS_FOCUS : 0) |
                         ((w->style & WS_DISABLED) ? ODS_DISABLED : 0);
        item.hwndItem = window;
        item.hDC = dc;
        GetClientRect(window, &item.rcItem);
        if (w->parent) {
          SendMessageA(w->parent->handle, WM_DRAWITEM, static_cast<WPARAM>(w->id),
                       reinterpret_cast<LPARAM>(&item));
        }
        EndPaint(window, &paint);
      } else if (checkBox) {
        window_internal::PaintCheckBox(window, w->extra[0] != 0, w->extra[1] != 0);
      } else {
        window_internal::PaintPushButton(window, w->extra[1] != 0);
      }
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void PaintTree(Window* window) {
  if (!(window->style & WS_VISIBLE) || window->destroying) return;
  if (window->invalid) SendMessageA(window->handle, WM_PAINT, 0, 0);
  for (Window* child = window->firstChild; child; child = child->nextSibling) PaintTree(child);
}

void InvalidateTree(Window* window, bool erase) {
  window->invalid = true;
  window->erase = window->erase || erase;
  for (Window* child = window->firstChild; child; child = child->nextSibling)
    InvalidateTree(child, erase);
}

bool SameName(const char* a, LPCSTR b) { return std::strncmp(a, b, kPropNameBytes) == 0; }

}  // namespace

namespace window_internal {
uint32_t* TopLevelBitmap(HWND window, int* width, int* height) {
  Window* w = FromHandle(window);
  if (!w || w->parent) return nullptr;
  *width = w->bitmapWidth;
  *height = w->bitmapHeight;
  return w->bitmap;
}
}  // namespace window_internal

// ---- Classes ----

WORD RegisterClassA(const WNDCLASSA* windowClass) {
  EnsureSystemClasses();
  if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
  if (windowClass->cbWndExtra < 0 || windowClass->cbWndExtra > kMaxWindowExtraBytes) return 0;
  if (std::strlen(windowClass->lpszClassName) >= kClassNameBytes) return 0;
  if (FindClass(windowClass->lpszClassName)) return 0;
  for (int i = 0; i < kMaxClasses; ++i) {
    WindowClass& c = g_classes[i];
    if (c.used) continue;
    CopyText(c.name, windowClass->lpszClassName);
    c.proc = windowClass->lpfnWndProc;
    c.wndExtra = windowClass->cbWndExtra;
    c.background = windowClass->hbrBackground;
    c.instance = windowClass->hInstance;
    c.used = true;
    return static_cast<WORD>(0xC000 + i);
  }
  return 0;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  auto* c = const_cast<WindowClass*>(FindClass(className));
  if (!c) return FALSE;
  for (Window* window : g_windows) {
    if (window && window->windowClass == c) return FALSE;
  }
  c->used = false;
  return TRUE;
}

// ---- Windows ----

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  EnsureSystemClasses();
  const WindowClass* windowClass = FindClass(className);
  if (!windowClass) return nullptr;
  Window* parentWindow = nullptr;
  Window* owner = nullptr;
  if (style & WS_CHILD) {
    parentWindow = Live(parent);
    if (!parentWindow) return nullptr;
  } else if (parent) {
    owner = Live(GetAncestor(parent, GA_ROOT));
    if (!owner) return nullptr;
  }
  int slot = -1;
  for (int i = 0; i < kMaxWindows && slot < 0; ++i) {
    if (!g_windows[i]) slot = i;
  }
  if (slot < 0) return nullptr;
  auto* window = new Window();
  if (!window) return nullptr;
  ++g_generations[slot];
  window->handle =
      reinterpret_cast<HWND>(kHandleTag | (static_cast<uintptr_t>(g_generations[slot]) << 16) |
                             static_cast<uintptr_t>(slot + 1));
  window->parent = parentWindow;
  window->owner = owner;
  window->windowClass = windowClass;
  window->proc = windowClass->proc;
  window->style = style;
  window->exStyle = exStyle;
  window->id = parentWindow ? static_cast<int>(reinterpret_cast<intptr_t>(menu)) : 0;
  window->rect = {x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
  CopyText(window->text, windowName);
  window->invalid = true;
  window->erase = true;
  if (!parentWindow && !AllocateBitmap(window)) {
    delete window;
    return nullptr;
  }
  g_windows[slot] = window;
  if (parentWindow) {
    Window** link = &parentWindow->firstChild;
    while (*link) link = &(*link)->nextSibling;
    *link = window;
  }
  HWND handle = window->handle;
  CREATESTRUCTA create = {
      param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
      windowName, className, exStyle};
  if (SendMessageA(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  return IsWindow(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND handle) {
  Window* window = Live(handle);
  if (!window) return FALSE;
  // Owned windows go first, as the system closes them with their owner.
  if (!window->parent) {
    for (Window* other : g_windows) {
      if (other && other->owner == window && !other->destroying) DestroyWindow(other->handle);
    }
  }
  if (!Live(handle)) return TRUE;
  MarkDestroying(window);
  SendDestroy(window);
  // The focus leaves the closing windows after they have all had WM_DESTROY, and while they
  // still exist to hear WM_KILLFOCUS.
  if (g_focus && (g_focus == handle || IsChild(handle, g_focus))) {
    Window* parent = window->parent;
    SetFocus(parent && !parent->destroying ? parent->handle : nullptr);
  }
  FreeTree(window);
  return TRUE;
}

BOOL IsWindow(HWND window) { return FromHandle(window) != nullptr; }

HWND GetParent(HWND handle) {
  Window* window = FromHandle(handle);
  if (!window) return nullptr;
  if (window->parent) return window->parent->handle;
  return window->owner ? window->owner->handle : nullptr;
}

HWND GetWindow(HWND handle, UINT command) {
  Window* window = FromHandle(handle);
  if (!window) return nullptr;
  switch (command) {
    case GW_CHILD:
      return window->firstChild ? window->firstChild->handle : nullptr;
    case GW_HWNDNEXT:
      return window->nextSibling ? window->nextSibling->handle : nullptr;
    case GW_HWNDPREV: {
      if (!window->parent) return nullptr;
      Window* previous = nullptr;
      for (Window* c = window->parent->firstChild; c && c != window; c = c->nextSibling)
        previous = c;
      return previous ? previous->handle : nullptr;
    }
    case GW_OWNER:
      return window->owner ? window->owner->handle : nullptr;
  }
  return nullptr;
}

HWND GetAncestor(HWND handle, UINT flags) {
  Window* window = FromHandle(handle);
  if (!window) return nullptr;
  if (flags == GA_PARENT) return window->parent ? window->parent->handle : nullptr;
  while (window->parent) window = window->parent;
  return window->handle;
}

BOOL IsChild(HWND parent, HWND handle) {
  Window* window = FromHandle(handle);
  if (!window || !FromHandle(parent)) return FALSE;
  for (window = window->parent; window; window = window->parent) {
    if (window->handle == parent) return TRUE;
  }
  return FALSE;
}

LRESULT SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FromHandle(handle);
  if (!window || !window->proc) return 0;
  return window->proc(handle, message, wParam, lParam);
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(window, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = FromHandle(handle);
  if (!window) return 0;
  switch (message) {
    case WM_SETTEXT:
      CopyText(window->text, reinterpret_cast<LPCSTR>(lParam));
      return TRUE;
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPSTR>(lParam);
      auto max = static_cast<size_t>(wParam);
      if (!buffer || max == 0) return 0;
      size_t length = strnlen(window->text, max - 1);
      std::memcpy(buffer, window->text, length);
      buffer[length] = 0;
      return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(std::strlen(window->text));
    case WM_ERASEBKGND: {
      void* background = window->windowClass->background;
      if (!background) return 0;
      RECT client;
      GetClientRect(handle, &client);
      auto value = reinterpret_cast<intptr_t>(background);
      HBRUSH brush =
          value > 0 && value <= 64 ? GetSysColorBrush(static_cast<int>(value - 1))
                                   : static_cast<HBRUSH>(background);
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(handle, &paint);
      EndPaint(handle, &paint);
      return 0;
    }
  }
  return 0;
}

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dialog, DWLP_DLGPROC));
  if (proc) {
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
    intptr_t handled = proc(dialog, message, wParam, lParam);
    if (message == WM_INITDIALOG) return handled;
    if (handled) return IsWindow(dialog) ? GetWindowLongPtrA(dialog, DWLP_MSGRESULT) : 0;
  }
  if (!IsWindow(dialog)) return 0;
  switch (message) {
    case WM_INITDIALOG:
      return FALSE;
    case WM_SETFOCUS: {
      // A dialog passes the focus on to its first tab stop.
      HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
      if (first) SetFocus(first);
      return 0;
    }
    case WM_NOTIFY:
    case WM_COMMAND:
    case WM_DRAWITEM:
      return 0;
  }
  return DefWindowProcA(dialog, message, wParam, lParam);
}

LONG_PTR GetWindowLongPtrA(HWND handle, int index) {
  Window* window = FromHandle(handle);
  if (!window) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_ID:
      return window->id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(window->style);
    case GWLP_USERDATA:
      return window->userData;
  }
  if (index < 0 || index % static_cast<int>(sizeof(LONG_PTR)) != 0 ||
      index + static_cast<int>(sizeof(LONG_PTR)) > window->windowClass->wndExtra)
    return 0;
  return window->extra[index / sizeof(LONG_PTR)];
}

LONG_PTR SetWindowLongPtrA(HWND handle, int index, LONG_PTR value) {
  Window* window = FromHandle(handle);
  if (!window) return 0;
  LONG_PTR previous = GetWindowLongPtrA(handle, index);
  switch (index) {
    case GWLP_WNDPROC:
      window->proc = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWLP_ID:
      window->id = static_cast<int>(value);
      return previous;
    case GWL_STYLE:
      window->style = static_cast<DWORD>(value);
      return previous;
    case GWLP_USERDATA:
      window->userData = value;
      return previous;
  }
  if (index < 0 || index % static_cast<int>(sizeof(LONG_PTR)) != 0 ||
      index + static_cast<int>(sizeof(LONG_PTR)) > window->windowClass->wndExtra)
    return 0;
  window->extra[index / sizeof(LONG_PTR)] = value;
  return previous;
}

BOOL SetPropA(HWND handle, LPCSTR name, void* data) {
  Window* window = FromHandle(handle);
  if (!window || !name || std::strlen(name) >= kPropNameBytes) return FALSE;
  Prop* free = nullptr;
  for (Prop& prop : window->props) {
    if (prop.name[0] && SameName(prop.name, name)) {
      prop.data = data;
      return TRUE;
    }
    if (!prop.name[0] && !free) free = &prop;
  }
  if (!free) return FALSE;
  std::memcpy(free->name, name, std::strlen(name) + 1);
  free->data = data;
  return TRUE;
}

void* GetPropA(HWND handle, LPCSTR name) {
  Window* window = FromHandle(handle);
  if (!window || !name) return nullptr;
  for (Prop& prop : window->props) {
    if (prop.name[0] && SameName(prop.name, name)) return prop.data;
  }
  return nullptr;
}

void* RemovePropA(HWND handle, LPCSTR name) {
  Window* window = FromHandle(handle);
  if (!window || !name) return nullptr;
  for (Prop& prop : window->props) {
    if (prop.name[0] && SameName(prop.name, name)) {
      prop.name[0] = 0;
      return prop.data;
    }
  }
  return nullptr;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!IsWindow(window)) return FALSE;
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int GetWindowTextA(HWND window, LPSTR buffer, int bufferMax) {
  if (!buffer || bufferMax <= 0) return 0;
  buffer[0] = 0;
  return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(bufferMax),
                                       reinterpret_cast<LPARAM>(buffer)));
}

int GetClassNameA(HWND handle, LPSTR name, int nameMax) {
  Window* window = Live(handle);
  if (!window || !name || nameMax <= 0) return 0;
  const size_t length = std::min(std::strlen(window->windowClass->name),
                                 static_cast<size_t>(nameMax - 1));
  std::memcpy(name, window->windowClass->name, length);
  name[length] = 0;
  return static_cast<int>(length);
}

int GetWindowTextLengthA(HWND window) {
  return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL EnableWindow(HWND handle, BOOL enable) {
  Window* window = Live(handle);
  if (!window) return FALSE;
  BOOL wasDisabled = (window->style & WS_DISABLED) != 0;
  if (enable) {
    window->style &= ~WS_DISABLED;
  } else {
    window->style |= WS_DISABLED;
    // A disabled window cannot keep the focus, nor can anything inside it.
    if (g_focus && (g_focus == handle || IsChild(handle, g_focus))) SetFocus(nullptr);
  }
  if (wasDisabled != !enable && Live(handle))
    SendMessageA(handle, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND handle) {
  Window* window = FromHandle(handle);
  return window && !(window->style & WS_DISABLED);
}

BOOL ShowWindow(HWND handle, int command) {
  Window* window = Live(handle);
  if (!window) return FALSE;
  BOOL wasVisible = (window->style & WS_VISIBLE) != 0;
  if (command == SW_HIDE) {
    window->style &= ~WS_VISIBLE;
    if (g_focus && (g_focus == handle || IsChild(handle, g_focus)))
      SetFocus(window->parent ? window->parent->handle : nullptr);
  } else {
    window->style |= WS_VISIBLE;
    InvalidateTree(window, true);
  }
  return wasVisible;
}

BOOL IsWindowVisible(HWND handle) {
  for (Window* window = FromHandle(handle); window; window = window->parent) {
    if (!(window->style & WS_VISIBLE)) return FALSE;
  }
  return FromHandle(handle) != nullptr;
}

BOOL GetWindowRect(HWND handle, RECT* rect) {
  Window* window = FromHandle(handle);
  if (!window || !rect) return FALSE;
  POINT origin = ScreenOrigin(window);
  *rect = {origin.x, origin.y, origin.x + window->rect.right - window->rect.left,
           origin.y + window->rect.bottom - window->rect.top};
  return TRUE;
}

BOOL GetClientRect(HWND handle, RECT* rect) {
  Window* window = FromHandle(handle);
  if (!window || !rect) return FALSE;
  *rect = {0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  return TRUE;
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
  Window* window = Live(handle);
  if (!window) return FALSE;
  RECT before = window->rect;
  window->rect = {x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
  bool resized = before.right - before.left != window->rect.right - window->rect.left ||
                 before.bottom - before.top != window->rect.bottom - window->rect.top;
  if (!window->parent && resized && !AllocateBitmap(window)) {
    window->rect = before;
    AllocateBitmap(window);
    return FALSE;
  }
  if (repaint) InvalidateTree(window, true);
  return TRUE;
}

BOOL ScreenToClient(HWND handle, POINT* point) {
  Window* window = FromHandle(handle);
  if (!window || !point) return FALSE;
  POINT origin = ScreenOrigin(window);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

BOOL ClientToScreen(HWND handle, POINT* point) {
  Window* window = FromHandle(handle);
  if (!window || !point) return FALSE;
  POINT origin = ScreenOrigin(window);
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
  Window* window = FromHandle(parent);
  if (!window) return nullptr;
  if (point.x < 0 || point.y < 0 || point.x >= window->rect.right - window->rect.left ||
      point.y >= window->rect.bottom - window->rect.top)
    return nullptr;
  for (Window* child = window->firstChild; child; child = child->nextSibling) {
    const RECT& r = child->rect;
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
      return child->handle;
  }
  return parent;
}

HWND SetFocus(HWND handle) {
  if (handle) {
    Window* window = Live(handle);
    if (!window || !EnabledChain(window)) return nullptr;
  }
  HWND previous = g_focus;
  if (previous == handle) return previous;
  g_focus = handle;
  if (previous && IsWindow(previous))
    SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handle), 0);
  // The old window's handler may have moved the focus elsewhere already.
  if (handle && g_focus == handle && IsWindow(handle))
    SendMessageA(handle, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() { return g_focus; }

BOOL InvalidateRect(HWND handle, const RECT*, BOOL erase) {
  Window* window = FromHandle(handle);
  if (!window) return FALSE;
  window->invalid = true;
  window->erase = window->erase || erase;
  return TRUE;
}

BOOL UpdateWindow(HWND handle) {
  Window* window = Live(handle);
  if (!window) return FALSE;
  PaintTree(window);
  return TRUE;
}

BOOL RedrawWindow(HWND handle, const RECT*, void*, UINT flags) {
  Window* window = Live(handle);
  if (!window) return FALSE;
  if (flags & RDW_INVALIDATE) {
    if (flags & RDW_ALLCHILDREN)
      InvalidateTree(window, (flags & RDW_ERASE) != 0);
    else
      InvalidateRect(handle, nullptr, (flags & RDW_ERASE) != 0);
  }
  if (flags & RDW_UPDATENOW) PaintTree(window);
  return TRUE;
}

HDC BeginPaint(HWND handle, PAINTSTRUCT* paint) {
  Window* window = FromHandle(handle);
  if (!window || !paint) return nullptr;
  HDC dc = GetDC(handle);
  paint->hdc = dc;
  paint->fErase = FALSE;
  GetClientRect(handle, &paint->rcPaint);
  bool erase = window->erase;
  window->invalid = false;
  window->erase = false;
  if (erase && dc)
    paint->fErase = SendMessageA(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
  return dc;
}

BOOL EndPaint(HWND handle, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  if (paint->hdc) ReleaseDC(handle, paint->hdc);
  return TRUE;
}

// ---- Dialogs ----

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long product = static_cast<long long>(number) * numerator;
  long long divisor = denominator;
  if (divisor < 0) {
    divisor = -divisor;
    product = -product;
  }
  // Rounded half away from zero.
  long long result =
      product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
  if (result > INT_MAX || result < INT_MIN) return -1;
  return static_cast<int>(result);
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  if (!IsWindow(dialog) || !rect) return FALSE;
  rect->left = MulDiv(rect->left, kDialogBaseUnitX, 4);
  rect->right = MulDiv(rect->right, kDialogBaseUnitX, 4);
  rect->top = MulDiv(rect->top, kDialogBaseUnitY, 8);
  rect->bottom = MulDiv(rect->bottom, kDialogBaseUnitY, 8);
  return TRUE;
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, const DLGTEMPLATEA* dialogTemplate, HWND parent,
                                DLGPROC dialogProc, LPARAM initParam) {
  if (!dialogTemplate) return nullptr;
  auto px = [](int units) { return MulDiv(units, kDialogBaseUnitX, 4); };
  auto py = [](int units) { return MulDiv(units, kDialogBaseUnitY, 8); };
  DWORD style = dialogTemplate->style;
  HWND dialog = CreateWindowExA(0, "#32770", "", style & ~WS_VISIBLE, px(dialogTemplate->x),
                                py(dialogTemplate->y), px(dialogTemplate->cx),
                                py(dialogTemplate->cy), parent, nullptr, instance, nullptr);
  if (!dialog) return nullptr;
  SetWindowLongPtrA(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(dialogProc));
  for (WORD i = 0; i < dialogTemplate->itemCount; ++i) {
    const DLGITEMTEMPLATEA& item = dialogTemplate->items[i];
    HWND control =
        CreateWindowExA(0, item.windowClass, item.text, item.style | WS_CHILD, px(item.x),
                        py(item.y), px(item.cx), py(item.cy), dialog,
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), instance, nullptr);
    if (!control) {
      DestroyWindow(dialog);
      return nullptr;
    }
  }
  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  LRESULT focusDefault =
      SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
  if (!IsWindow(dialog)) return nullptr;
  if (style & WS_VISIBLE) ShowWindow(dialog, SW_SHOW);
  if (focusDefault && (!(style & DS_CONTROL) || (style & WS_VISIBLE))) {
    first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    if (first) SetFocus(first);
  }
  return IsWindow(dialog) ? dialog : nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
  Window* window = FromHandle(dialog);
  if (!window) return nullptr;
  for (Window* child = window->firstChild; child; child = child->nextSibling) {
    if (child->id == id) return child->handle;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND handle) {
  Window* window = FromHandle(handle);
  return window ? window->id : 0;
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  HWND item = GetDlgItem(dialog, id);
  if (!item) return 0;
  char text[kMaxWindowText];
  GetWindowTextA(item, text, sizeof text);
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (isSigned && *p == '-') {
    negative = true;
    ++p;
  }
  if (*p < '0' || *p > '9') return 0;
  unsigned long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  if (*p) return 0;
  if (isSigned) {
    if (negative ? value > 0x80000000ull : value > 0x7FFFFFFFull) return 0;
    if (negative) value = 0x100000000ull - value;
  }
  if (translated) *translated = TRUE;
  return static_cast<UINT>(value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  char text[16];
  if (isSigned)
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  else
    std::snprintf(text, sizeof text, "%u", value);
  return SetWindowTextA(item, text);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageA(item, message, wParam, lParam) : 0;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  Window* window = FromHandle(dialog);
  if (!window) return nullptr;
  auto takesTab = [](const Window* c) {
    return (c->style & WS_TABSTOP) && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) &&
           !c->destroying;
  };
  HWND first = nullptr, last = nullptr, before = nullptr, after = nullptr;
  bool seen = false;
  for (Window* child = window->firstChild; child; child = child->nextSibling) {
    if (child->handle == control) {
      seen = true;
      continue;
    }
    if (!takesTab(child)) continue;
    if (!first) first = child->handle;
    last = child->handle;
    if (!seen) before = child->handle;
    if (seen && !after) after = child->handle;
  }
  if (!control || !seen) return previous ? last : first;
  if (previous) return before ? before : last;
  return after ? after : first;
}

// ---- Modal windows ----

int RunModalWindow(HWND owner, LPCSTR className, LPCSTR text, int (*body)(HWND, void*),
                   void* context) {
  HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  HWND savedFocus = GetFocus();
  bool disabledOwner = root && IsWindowEnabled(root);
  if (disabledOwner) EnableWindow(root, FALSE);
  HWND modal =
      CreateWindowExA(0, className ? className : "#32770", text, WS_POPUP | WS_VISIBLE | WS_CAPTION,
                      0, 0, 160, 80, root, nullptr, nullptr, nullptr);
  int result = 0;
  if (modal) {
    SetFocus(modal);
    result = body ? body(modal, context) : IDCANCEL;
    if (IsWindow(modal))
      DestroyWindow(modal);
    else
      result = IDCANCEL;
  }
  if (disabledOwner && IsWindow(root)) EnableWindow(root, TRUE);
  if (savedFocus && Live(savedFocus) && GetFocus() != savedFocus) SetFocus(savedFocus);
  return result;
}

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW:
    case COLOR_BTNHIGHLIGHT:
      return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
    case COLOR_3DDKSHADOW:
      return RGB(0, 0, 0);
    case COLOR_BTNFACE:
      return RGB(212, 208, 200);
    case COLOR_BTNSHADOW:
      return RGB(128, 128, 128);
    case COLOR_3DLIGHT:
      return RGB(232, 230, 226);
  }
  return RGB(0, 0, 0);
}

int LiveWindowCount() {
  int count = 0;
  for (Window* window : g_windows) count += window != nullptr;
  return count;
}
