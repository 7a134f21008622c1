// GUIDs: the platform's own type and comparison, and our "{...}" text form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/wintypes.h"

#include <objbase.h>

static_assert(sizeof(GUID) == 16, "GUIDs cross the binary interface as 16 bytes");

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits in either case).
std::optional<GUID> ParseGuid(std::string_view text);
// Formats as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string FormatGuid(REFGUID guid);
