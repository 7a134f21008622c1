// The module's resources, compiled into it: string table, registry script, dialog 201 and the
// version record. Ids are part of the binary interface: hosts load the control texts by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "abi/control_ids.h"
#include "platform/strings.h"
#include "platform/wintypes.h"

namespace lmx {

// Strings.
constexpr UINT IDS_EFFECT_NAME = 100;
constexpr UINT IDS_EFFECT_DESCRIPTION = 101;  // has no text: the description is empty
constexpr UINT IDS_NO_ERROR_SERVICE = 102;
// Custom resources.
constexpr UINT IDR_LMXFIRE = 102;  // type "REGISTRY"

// The string table, for RegisterStringTable under the module's instance handle.
extern const StringResource kModuleStrings[];
extern const size_t kModuleStringCount;

// A custom resource by type and id (FindResource/LoadResource); empty when there is none.
// The registry script is ANSI text.
std::string_view FindModuleResource(std::string_view type, UINT id);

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
