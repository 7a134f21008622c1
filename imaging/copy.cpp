// Stand-in until the copies land.
#include "imaging/copy.h"

namespace lmx {
void CopyRectToBuffer(const ImageBuffer*, const ImageBuffer*, const PixelRect*) {}
void CopyBufferToRect(const ImageBuffer*, const ImageBuffer*, const PixelRect*) {}
}  // namespace lmx
