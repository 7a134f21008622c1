// The module's resources, compiled into it: string table, registry script, dialog 201 and the
// version record. Ids are part of the binary interface: hosts load the control texts by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/strings.h"
#include "platform/wintypes.h"

namespace lmx {

// Strings.
constexpr UINT IDS_EFFECT_NAME = 100;
constexpr UINT IDS_EFFECT_DESCRIPTION = 101;  // has no text: the description is empty
constexpr UINT IDS_NO_ERROR_SERVICE = 102;
// Custom resources.
constexpr UINT IDR_LMXFIRE = 102;  // type "REGISTRY"
constexpr UINT IDD_FIRE_PANEL = 201;

// Panel controls; the control texts have the same ids.
constexpr int32_t IDC_STRENGTH_EDIT = 5001;
constexpr int32_t IDC_STRENGTH_SPIN = 5002;
constexpr int32_t IDC_AMPLITUDE_EDIT = 5003;
constexpr int32_t IDC_AMPLITUDE_SPIN = 5004;
constexpr int32_t IDC_DIRECTION_EDIT = 5005;
constexpr int32_t IDC_DIRECTION_SPIN = 5006;
constexpr int32_t IDC_SOFT_EDGE_EDIT = 5007;
constexpr int32_t IDC_SOFT_EDGE_SPIN = 5008;
constexpr int32_t IDC_WAVE_LENGTH_EDIT = 5009;
constexpr int32_t IDC_WAVE_LENGTH_SPIN = 5010;
constexpr int32_t IDC_INSIDE_COLOR = 5011;
constexpr int32_t IDC_MIDDLE_COLOR = 5012;
constexpr int32_t IDC_OUTSIDE_COLOR = 5013;
constexpr int32_t IDC_BURN_INSIDE = 5014;
constexpr int32_t IDC_OPACITY_EDIT = 5015;
constexpr int32_t IDC_OPACITY_SPIN = 5016;

// The string table, for RegisterStringTable under the module's instance handle.
extern const StringResource kModuleStrings[];
extern const size_t kModuleStringCount;

// A custom resource by type and id (FindResource/LoadResource); empty when there is none.
// The registry script is ANSI text.
std::string_view FindModuleResource(std::string_view type, UINT id);

// Window styles of the dialog template, in Win32's values (the platform's own headers have
// them on Windows).
#ifdef _WIN32
#include <commctrl.h>
namespace styles {}
#else
namespace styles {
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_SETFOREGROUND = 0x0200;
constexpr DWORD DS_CONTROL = 0x0400;
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_NUMBER = 0x2000;
constexpr DWORD UDS_SETBUDDYINT = 0x0002;
constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
constexpr DWORD UDS_AUTOBUDDY = 0x0010;
constexpr DWORD UDS_ARROWKEYS = 0x0020;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_OWNERDRAW = 0x000B;
constexpr DWORD BS_MULTILINE = 0x2000;
}  // namespace styles
#endif

// One control of a dialog template, positions and sizes in dialog units.
struct DialogItemTemplate {
  int32_t id;
  const char* windowClass;  // "STATIC", "EDIT", "msctls_updown32", "BUTTON"
  const char* text;
  int16_t x, y, cx, cy;
  DWORD style;
};

struct DialogTemplate {
  UINT id;
  WORD language;  // 1033, English (United States)
  DWORD style;
  int16_t cx, cy;
  const char* caption;  // empty: none
  const char* fontName;
  int16_t pointSize;
  const DialogItemTemplate* items;  // in creation order, which is the tab order
  size_t itemCount;
};

// Null when the module has no dialog of that id.
const DialogTemplate* FindDialogTemplate(UINT id);

// The version resource.
#ifndef _WIN32
constexpr DWORD VFT_DLL = 0x00000002;
constexpr DWORD VOS__WINDOWS32 = 0x00000004;
#endif

struct VersionString {
  const char* key;
  const char* value;
};

struct VersionInfo {
  WORD fileVersion[4];
  WORD productVersion[4];
  DWORD fileType;
  DWORD fileOs;
  WORD language;  // 1033
  WORD codePage;  // of the string block
  const VersionString* strings;
  size_t stringCount;
};

const VersionInfo& ModuleVersionInfo();

}  // namespace lmx
