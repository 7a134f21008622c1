// Copies between host images and 8-bit working planes.
#pragma once

#include "imaging/image_buffer.h"

namespace lmx {

// The area `rect` of `source` into `destination` from its row 0, column 0, converting
// between 8, 24 and 32 bits. A source of another depth copies nothing.
void CopyRectToBuffer(const ImageBuffer* source, const ImageBuffer* destination,
                      const PixelRect* rect);

// The rows of `source` into `destination` at `rect`, without conversion.
void CopyBufferToRect(const ImageBuffer* source, const ImageBuffer* destination,
                      const PixelRect* rect);

}  // namespace lmx
