// Without FFmpeg's libraries (this platform's build, or one configured without them) there
// is no bit-exact scaler: a background picture is used at its own size.
#include "cli/video/picture_scale.h"

#ifndef LMX_LEFT_OUT
#define LMX_LEFT_OUT "on this platform"
#endif

namespace lmx::cli {

bool ScalePicture(const host::Picture&, int32_t, int32_t, host::Picture*, std::string* error) {
  *error = "--fit fill and --fit fit are not available " LMX_LEFT_OUT
           ": give --fit center, or a picture of the frame's size";
  return false;
}

}  // namespace lmx::cli
