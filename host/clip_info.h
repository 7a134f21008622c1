// The clip as the effect sees it: the frame size, the current frame and the frame count.
#pragma once

#include <cstdint>

#include "abi/interfaces.h"
#include "host/host_unknown.h"

namespace lmx::host {

class ClipInfo final : public IClipInfo {
 public:
  LMX_HOST_OWNED_UNKNOWN
  STDMETHOD(GetFrameSize)(FrameDescription** frame) override;
  STDMETHOD(GetCurrentFrame)(int32_t* frame) override;
  STDMETHOD(GetFrameCount)(int32_t* count) override;

  void SetFrameSize(int32_t width, int32_t height);
  int32_t currentFrame = 0;
  int32_t frameCount = 1;

 private:
  volatile LONG refs_ = 1;
  FrameDescription description_{};
};

}  // namespace lmx::host
