// Stand-in until the ripple lands.
#include "flame/ripple.h"

namespace lmx {
HRESULT ApplyRipple(const ImageBuffer*, const ImageBuffer*, int32_t, int32_t, int32_t, int32_t,
                    int32_t, int32_t, ProgressMeter*) { return E_NOTIMPL; }
}  // namespace lmx
