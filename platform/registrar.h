// The COM server framework's registrar: runs a registry script for registration or removal.
//
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove {...} = s 'Some Class'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//       }
//     }
//   }
//
// Tokens are separated by white space; a lone `{` or `}` opens or closes a key's body, any
// other token (a GUID such as `{...}` included) is a name. 'Quoted' tokens take '' for a
// quote and are never keywords. Keywords (NoRemove, ForceRemove, Delete, val) and the value
// types (s: string, d: number) compare without regard to case. Roots: HKCR, HKCU and their
// long names.
//
// %NAME% is replaced inside the token it stands in, after the script's structure is read, and
// %% gives a percent sign: a replacement text is always data, whatever quotes, braces or
// keywords it holds.
//
// Registration: ForceRemove deletes the key with everything below it first, Delete deletes
// the key and ignores its body, others are created or opened; values are set. The whole run is
// one registry batch, so a failure leaves the registry as it was.
// Removal: depth first, named values are deleted, keys other than NoRemove ones are deleted
// when nothing is left below them (ForceRemove keys with everything below them); keys that
// are already absent are skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

// The framework's answer to a script it cannot parse.
#ifndef DISP_E_EXCEPTION  // the platform's own headers have it
constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009u);
#endif

struct RegistrarReplacement {
  std::string_view name;  // without the percent signs
  std::string_view value;
};

// S_OK; DISP_E_EXCEPTION for a script that does not parse or names an unknown %NAME%;
// otherwise the registry's failure as HRESULT_FROM_WIN32 (nothing changed then).
HRESULT RegistrarRegister(std::string_view script, const RegistrarReplacement* replacements,
                          size_t count);
HRESULT RegistrarUnregister(std::string_view script, const RegistrarReplacement* replacements,
                            size_t count);

// The parsed form, for tests and tools that read a script.
struct RegistrarValue {
  std::string name;  // empty: the key's default value
  bool isNumber = false;
  std::string text;
  DWORD number = 0;
};

struct RegistrarKey {
  enum Flag { kPlain, kNoRemove, kForceRemove, kDelete };
  Flag flag = kPlain;
  std::string name;
  std::vector<RegistrarValue> values;  // the default value (if set) first
  std::vector<RegistrarKey> children;
};

struct RegistrarRoot {
  int rootIndex = 0;  // 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER
  std::vector<RegistrarKey> keys;
};

// S_OK or DISP_E_EXCEPTION; `error`, when given, receives a one-line reason.
HRESULT RegistrarParse(std::string_view script, const RegistrarReplacement* replacements,
                       size_t count, std::vector<RegistrarRoot>* roots,
                       std::string* error = nullptr);
