/*
 * Serves frame size, position and count from the object's own fields; a null out pointer gets
 * E_POINTER.
 */
#include "host/clip_info.h"

#include "platform/com.h"

namespace lmx::host {

LMX_HOST_QUERY(ClipInfo, IClipInfo)

void ClipInfo::SetFrameSize(int32_t width, int32_t height) {
  description_.width = width;
  description_.height = height;
}

// Hands out a pointer to the object's own description, so a later SetFrameSize changes what the
// caller sees.
HRESULT ClipInfo::GetFrameSize(FrameDescription** frame) {
  if (!frame) return E_POINTER;
  *frame = &description_;
  return S_OK;
}

HRESULT ClipInfo::GetCurrentFrame(int32_t* frame) {
  if (!frame) return E_POINTER;
  *frame = currentFrame;
  return S_OK;
}

HRESULT ClipInfo::GetFrameCount(int32_t* count) {
  if (!count) return E_POINTER;
  *count = frameCount;
  return S_OK;
}

}  // namespace lmx::host
