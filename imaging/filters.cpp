// Stand-in until the filters land.
#include "imaging/filters.h"

namespace lmx {
HRESULT BoxBlurMask(const ImageBuffer*, const ImageBuffer*, int32_t, ProgressMeter*) { return E_NOTIMPL; }
HRESULT ErodeMask(const ImageBuffer*, const ImageBuffer*, int32_t, ProgressMeter*) { return E_NOTIMPL; }
HRESULT StretchMaskLevels(const ImageBuffer*, const ImageBuffer*, int32_t, ProgressMeter*) { return E_NOTIMPL; }
}  // namespace lmx
