// Resizes the background picture of a clip. The scaler must give the same bytes on every
// machine, whatever its SIMD level: the picture is part of the rendered frames.
#pragma once

#include <cstdint>
#include <string>

#include "media/picture.h"

namespace lmx::cli {

// A 24-bit picture resampled to width x height; false with a one-line message where the
// platform's build has no scaler.
bool ScalePicture(const host::Picture& picture, int32_t width, int32_t height,
                  host::Picture* scaled, std::string* error);

}  // namespace lmx::cli
