#include "cli/video/picture_scale.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace lmx::cli {

bool ScalePicture(const host::Picture& picture, int32_t width, int32_t height,
                  host::Picture* scaled, std::string* error) {
  // Bit-exact and accurately rounded: the same bytes with or without the scaler's SIMD.
  SwsContext* context = sws_getContext(
      picture.width, picture.height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_BGR24,
      SWS_BICUBIC | SWS_BITEXACT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
      nullptr);
  if (!context) {
    *error = "cannot scale the background picture to " + std::to_string(width) + " x " +
             std::to_string(height);
    return false;
  }
  *scaled = host::Picture(width, height, 24);
  const uint8_t* source[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
  const int sourceStride[4] = {picture.Stride(), 0, 0, 0};
  uint8_t* target[4] = {scaled->pixels.data(), nullptr, nullptr, nullptr};
  const int targetStride[4] = {scaled->Stride(), 0, 0, 0};
  sws_scale(context, source, sourceStride, 0, picture.height, target, targetStride);
  sws_freeContext(context);
  return true;
}

}  // namespace lmx::cli
