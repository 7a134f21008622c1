// GUIDs in the standard byte layout, and their "{...}" text form.
#pragma once

#ifdef _WIN32
#include "platform/win32/guid.h"
#else

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUIDs cross the binary interface as 16 bytes");

typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits in either case).
std::optional<GUID> ParseGuid(std::string_view text);
// Formats as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string FormatGuid(REFGUID guid);

extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;

#endif  // _WIN32
