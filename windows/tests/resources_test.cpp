// The module file's real resources (lmxfire.rc, linked into this test as into the module)
// hold what the compiled-in tables hold, and the dialog the real dialog manager makes from
// resource 201 is the one it makes from the panel's in-memory template.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/commctrl.h"
#include "platform/window.h"
#include "resources/resources.h"

namespace lmx {
namespace {

// Reads the resources linked into the running executable through the Win32 resource calls and
// compares them field by field with the compiled-in tables. The dialog is checked twice:
// ParseDialog decodes its raw bytes, using ReadField for the variable-length parts, and later
// Children lists the windows of two live dialogs so that the lists can be compared. The tests
// share no state and can run in any order. Self supplies the module handle that the direct Win32
// lookups use.
HMODULE Self() { return GetModuleHandleA(nullptr); }

TEST(ModuleResources, StringTableIsTheCompiledInTable) {
  for (size_t i = 0; i < kModuleStringCount; ++i) {
    char text[MAX_PATH] = {};
    int length = LoadStringA(Self(), kModuleStrings[i].id, text, MAX_PATH);
    // LoadStringA returns the number of characters copied, or 0 when the id has no string, so a
    // missing entry is compared as empty text and fails against any non-empty table text.
    EXPECT_EQ(std::string(text, length > 0 ? length : 0), kModuleStrings[i].text)
        << kModuleStrings[i].id;
  }
  char none[8] = "x";
  // This id must have no string in the resources, so the expected length is 0.
  EXPECT_EQ(LoadStringA(Self(), IDS_EFFECT_DESCRIPTION, none, sizeof none), 0);
}

TEST(ModuleResources, RegistryScriptIsTheTreesScript) {
  std::string_view script = FindModuleResource("REGISTRY", IDR_LMXFIRE);
  ASSERT_FALSE(script.empty());
  EXPECT_NE(script.find("ForceRemove {080C56A5-D391-11D1-B7DE-0000E8498E0E}"),
            std::string_view::npos);
  EXPECT_TRUE(FindModuleResource("REGISTRY", 101).empty());
}

// The items of a classic dialog resource as the dialog manager reads them.
struct ParsedItem {
  DWORD style;
  short x, y, cx, cy;
  WORD id;
  std::string windowClass, text;
};
struct ParsedDialog {
  DWORD style;
  short cx, cy;
  WORD pointSize;
  std::string font;
  std::vector<ParsedItem> items;
};

// A name or ordinal field; the predefined control classes are stored as ordinals.
std::string ReadField(const WORD** p) {
  // A first word of 0xFFFF means that the next word is an ordinal, so the field takes exactly two
  // words: FFFF 0080 yields "BUTTON". An ordinal without a case comes back as a number, for
  // example "#133" for 0x85.
  if (**p == 0xFFFF) {
    WORD ordinal = (*p)[1];
    *p += 2;
    switch (ordinal) {
      case 0x80:
        return "BUTTON";
      case 0x81:
        return "EDIT";
      case 0x82:
        return "STATIC";
      default: {
        char number[16];
        std::snprintf(number, sizeof number, "#%u", ordinal);
        return number;
      }
    }
  }
  // Otherwise the field is a zero-terminated string of 16-bit characters. Each is cut to one byte,
  // which keeps ASCII text intact.
  std::string text;
  while (**p) text.push_back(static_cast<char>(*(*p)++));
  // Steps over the terminator. An empty field is a lone zero word, so it yields "" and still moves
  // the pointer by one word.
  ++*p;
  return text;
}

bool ParseDialog(const void* data, ParsedDialog* out) {
  const auto* head = static_cast<const DLGTEMPLATE*>(data);
  out->style = head->style;
  out->cx = head->cx;
  out->cy = head->cy;
  const WORD* p = reinterpret_cast<const WORD*>(head + 1);
  // The results are dropped, but each read is needed: these fields vary in length, and only
  // reading one shows where the next begins.
  ReadField(&p);  // menu
  ReadField(&p);  // class
  ReadField(&p);  // title
  // Point size and font name are present only with this style bit. Reading them without it would
  // consume the start of the first item.
  if (head->style & DS_SETFONT) {
    out->pointSize = *p++;
    out->font = ReadField(&p);
  }
  for (WORD i = 0; i < head->cdit; ++i) {
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    // Each item header starts on a 4-byte boundary, while the strings before it may end on any
    // word. An address ending in 0x1A moves up to 0x1C, and one already aligned stays put.
    p = reinterpret_cast<const WORD*>((at + 3) & ~uintptr_t{3});
    const auto* item = reinterpret_cast<const DLGITEMTEMPLATE*>(p);
    ParsedItem parsed{item->style, item->x, item->y, item->cx, item->cy, item->id, "", ""};
    p = reinterpret_cast<const WORD*>(item + 1);
    parsed.windowClass = ReadField(&p);
    parsed.text = ReadField(&p);
    // Even an item without creation data has a count word of zero, so at least one word is stepped
    // over.
    p += 1 + *p / sizeof(WORD);  // creation data
    out->items.push_back(parsed);
  }
  return true;
}

TEST(ModuleResources, DialogIsThePanelTemplate) {
  HRSRC found = FindResourceA(Self(), MAKEINTRESOURCEA(IDD_FIRE_PANEL), MAKEINTRESOURCEA(5));
  ASSERT_NE(found, nullptr);
  ParsedDialog dialog{};
  ASSERT_TRUE(ParseDialog(LockResource(LoadResource(Self(), found)), &dialog));
  const DialogTemplate* table = FindDialogTemplate(IDD_FIRE_PANEL);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(dialog.style, table->style);
  EXPECT_EQ(dialog.cx, table->cx);
  EXPECT_EQ(dialog.cy, table->cy);
  EXPECT_EQ(dialog.font, table->fontName);
  EXPECT_EQ(dialog.pointSize, table->pointSize);
  // Must stop the test on a mismatch, because the loop indexes the parsed items by the table's
  // count.
  ASSERT_EQ(dialog.items.size(), table->itemCount);
  for (size_t i = 0; i < table->itemCount; ++i) {
    const DialogItemTemplate& want = table->items[i];
    const ParsedItem& got = dialog.items[i];
    SCOPED_TRACE(want.id);
    EXPECT_EQ(got.id, want.id);
    // The resource compiler stores class names in capitals; they compare without case.
    EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, got.windowClass.c_str(), -1,
                             want.windowClass, -1),
              CSTR_EQUAL)
        << got.windowClass;
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.style, want.style);
    EXPECT_EQ((std::vector<short>{got.x, got.y, got.cx, got.cy}),
              (std::vector<short>{want.x, want.y, want.cx, want.cy}));
  }
}

TEST(ModuleResources, VersionRecordIsTheTable) {
  HRSRC found = FindResourceA(Self(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));
  ASSERT_NE(found, nullptr);
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(Self(), found)));
  // The queries run on a writable copy, as resource memory is not meant to be written. It is
  // enlarged before the first query because the returned pointers point into this buffer and a
  // later resize could move it.
  std::vector<BYTE> copy(data, data + SizeofResource(Self(), found));
  copy.resize(copy.size() * 2);  // room for the conversions VerQueryValue may make
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueA(copy.data(), "\\", reinterpret_cast<void**>(&fixed), &size));
  const VersionInfo& want = ModuleVersionInfo();
  // Two 16-bit parts are packed into each DWORD, the first in the high half: 1 and 2 give
  // 0x00010002.
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(want.fileVersion[0] << 16 | want.fileVersion[1]));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(want.fileVersion[2] << 16 | want.fileVersion[3]));
  EXPECT_EQ(fixed->dwProductVersionMS,
            static_cast<DWORD>(want.productVersion[0] << 16 | want.productVersion[1]));
  EXPECT_EQ(fixed->dwProductVersionLS,
            static_cast<DWORD>(want.productVersion[2] << 16 | want.productVersion[3]));
  EXPECT_EQ(fixed->dwFileType, want.fileType);
  EXPECT_EQ(fixed->dwFileOS, want.fileOs);
  char block[64];
  // String values are filed under language and code page, each as four hex digits: 0x0409 with
  // 0x04B0 gives 040904B0.
  std::snprintf(block, sizeof block, "\\StringFileInfo\\%04X%04X\\", want.language, want.codePage);
  for (size_t i = 0; i < want.stringCount; ++i) {
    char* value = nullptr;
    std::string key(block);
    key += want.strings[i].key;
    ASSERT_TRUE(VerQueryValueA(copy.data(), key.c_str(), reinterpret_cast<void**>(&value), &size))
        << key;
    EXPECT_STREQ(value, want.strings[i].value) << key;
  }
}

// The children of a dialog, as the window manager made them.
std::vector<std::string> Children(HWND dialog) {
  std::vector<std::string> out;
  // Walks the direct children in Z order, so comparing two lists also compares the order of the
  // controls.
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char name[64] = {}, text[64] = {};
    GetClassNameA(child, name, sizeof name);
    GetWindowTextA(child, text, sizeof text);
    RECT r{};
    GetWindowRect(child, &r);
    // Converts the rectangle's two corners from screen to dialog client coordinates, so the
    // position of the dialog itself does not affect the result.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    char line[256];
    std::snprintf(line, sizeof line, "%d %s '%s' %08lX %ld,%ld,%ld,%ld", GetDlgCtrlID(child), name,
                  text, static_cast<unsigned long>(GetWindowLongA(child, GWL_STYLE)), r.left, r.top,
                  r.right, r.bottom);
    out.push_back(line);
  }
  return out;
}

// Returning TRUE for WM_INITDIALOG lets the system set the default focus; FALSE for other messages
// leaves them to the default dialog handling.
INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST(ModuleResources, InMemoryTemplateMakesTheResourcesDialog) {
  // Registers the up-down control class before either dialog is created, since a control's class
  // must exist by the time its window is made.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_UPDOWN_CLASS};
  ASSERT_TRUE(InitCommonControlsEx(&controls));
  HWND host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 800, 200, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  HWND fromResource =
      CreateDialogParamA(Self(), MAKEINTRESOURCEA(IDD_FIRE_PANEL), host, Quiet, 0);
  ASSERT_NE(fromResource, nullptr);
  const DialogTemplate* table = FindDialogTemplate(IDD_FIRE_PANEL);
  std::vector<DLGITEMTEMPLATEA> items;
  for (size_t i = 0; i < table->itemCount; ++i) {
    const DialogItemTemplate& t = table->items[i];
    items.push_back({t.style, t.x, t.y, t.cx, t.cy, static_cast<WORD>(t.id), t.windowClass, t.text});
  }
  // The item vector is complete by now; a push_back after data() is taken could move the storage
  // and leave the pointer dangling.
  DLGTEMPLATEA memory = {table->style, 0, 0, table->cx, table->cy, table->fontName,
                         static_cast<WORD>(table->pointSize), items.data(),
                         static_cast<WORD>(items.size())};
  HWND fromMemory = CreateDialogIndirectParamA(Self(), &memory, host, Quiet, 0);
  ASSERT_NE(fromMemory, nullptr);
  std::vector<std::string> a = Children(fromResource), b = Children(fromMemory);
  // Without this count, two dialogs that both lacked controls would still compare equal.
  EXPECT_EQ(a.size(), table->itemCount);
  EXPECT_EQ(a, b);
  // Destroying the host also destroys both dialogs created under it.
  DestroyWindow(host);
}

}  // namespace
}  // namespace lmx
