// Stand-in until the flame field lands.
#include "flame/flame_field.h"

namespace lmx {
HRESULT GenerateFlameField(const ImageBuffer*, const ImageBuffer*, int32_t, int32_t, int32_t,
                           ProgressMeter*) { return E_NOTIMPL; }
int32_t TraceLine(int32_t, int32_t, int32_t, int32_t, int32_t*) { return 0; }
}  // namespace lmx
