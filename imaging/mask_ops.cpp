// Stand-in until the mask operations land.
#include "imaging/mask_ops.h"

namespace lmx {
HRESULT CombineMasks(const ImageBuffer*, const ImageBuffer*, int32_t, ProgressMeter*) { return E_NOTIMPL; }
HRESULT ThresholdMask(const ImageBuffer*, int32_t, ProgressMeter*) { return E_NOTIMPL; }
HRESULT RemapMask(const ImageBuffer*, const uint8_t*, ProgressMeter*) { return E_NOTIMPL; }
void ScaleMaskByBrightness(const ImageBuffer*, const ImageBuffer*, const PixelRect*) {}
void ScaleMaskByBlendedBrightness(const ImageBuffer*, const ImageBuffer*, const ImageBuffer*,
                                  const PixelRect*) {}
}  // namespace lmx
