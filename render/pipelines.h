// The four burn pipelines, one per render target.
#pragma once

#include <cstdint>

#include "imaging/image_buffer.h"
#include "imaging/progress_meter.h"
#include "render/fire_params.h"
#include "render/frame_position.h"
#include "render/locked_pixels.h"

namespace lmx {

// `rect` is already clamped to the source image; `frame` sets the phases of the flicker and
// the ripple. Each returns S_OK or the first failing stage's HRESULT; a failed run leaves its
// target as it was.
HRESULT RenderSurfaceBurn(const ImageBuffer* source, const PixelRect* rect,
                          const FireParamRefs* params, int32_t quality, FramePosition frame,
                          PixelLock* surface, ProgressHost* host);
HRESULT RenderColorImageBurn(const ImageBuffer* source, const PixelRect* rect,
                             const FireParamRefs* params, int32_t quality, FramePosition frame,
                             const ImageBuffer* target, ProgressHost* host);
HRESULT RenderShapeImageBurn(const ImageBuffer* shape, const ImageBuffer* color,
                             const PixelRect* rect, const FireParamRefs* params, int32_t quality,
                             FramePosition frame, ProgressHost* host);
HRESULT RenderRgbaImageBurn(const ImageBuffer* image, const ImageBuffer* backdrop,
                            const PixelRect* rect, const FireParamRefs* params, int32_t quality,
                            FramePosition frame, ProgressHost* host);

// The flame reach for a source image of width x height: floor(sqrt(w*h)) * strength / 200,
// at least 5.
int32_t FlameReach(int32_t width, int32_t height, int32_t strength);

}  // namespace lmx
