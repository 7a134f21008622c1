/*
 * Loads a string as ANSI, widens it, then cuts it to the field's size.
 */
#include "module/module_text.h"

#include "module/module_state.h"
#include "platform/strings.h"

namespace lmx {

int LoadModuleText(UINT id, WCHAR* text, int maxUnits) {
  char ansi[MAX_PATH] = {};
  LoadStringA(ModuleInstance(), id, ansi, MAX_PATH);
  if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, text, MAX_PATH) == 0) text[0] = 0;
  int units = lstrlenW(text);
  if (units > maxUnits) {
    // With maxUnits 63, a high surrogate at index 62 is dropped too, leaving 62 units.
    units = maxUnits;
    if (text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF) --units;
  }
  text[units] = 0;
  return units;
}

}  // namespace lmx
