// Stand-in until the tables land.
#include "render/palette.h"

namespace lmx {
void BuildFlamePalette(const BgrColor&, const BgrColor&, const BgrColor&, FlamePalette*) {}
void BuildOpacityTable(int32_t, OpacityTable*) {}
}  // namespace lmx
