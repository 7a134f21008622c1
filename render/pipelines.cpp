// Stand-in until the pipelines land.
#include "render/pipelines.h"

namespace lmx {
HRESULT RenderSurfaceBurn(const ImageBuffer*, const PixelRect*, const FireParamRefs*, int32_t,
                          IDirectDrawSurface*, ProgressHost*) { return E_NOTIMPL; }
HRESULT RenderColorImageBurn(const ImageBuffer*, const PixelRect*, const FireParamRefs*, int32_t,
                             const ImageBuffer*, ProgressHost*) { return E_NOTIMPL; }
HRESULT RenderShapeImageBurn(const ImageBuffer*, const ImageBuffer*, const PixelRect*,
                             const FireParamRefs*, int32_t, ProgressHost*) { return E_NOTIMPL; }
HRESULT RenderRgbaImageBurn(const ImageBuffer*, const ImageBuffer*, const PixelRect*,
                            const FireParamRefs*, int32_t, ProgressHost*) { return E_NOTIMPL; }
int32_t FlameReach(int32_t, int32_t, int32_t) { return 5; }
}  // namespace lmx
