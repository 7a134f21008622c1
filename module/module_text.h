// The module's string resources as UTF-16, for the fixed-size text fields of the records it
// fills.
#pragma once

#include "platform/wintypes.h"

namespace lmx {

// String `id` into `text` (MAX_PATH units), cut to at most `maxUnits` units without leaving
// half of a surrogate pair at the end, and terminated. A missing string is the empty string.
// Returns the units kept.
int LoadModuleText(UINT id, WCHAR* text, int maxUnits);

}  // namespace lmx
