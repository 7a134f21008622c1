#include "imaging/progress_meter.h"

namespace lmx {

HRESULT ProgressMeter::Step(int32_t at, int32_t* cancelFlag) {
  if (!progress) return E_FAIL;
  return progress->Report(at, cancelFlag);
}

void ProgressMeter::Open(ProgressHost* host, int32_t start, int32_t steps, int32_t size,
                         int32_t enable, int32_t cancellable, int32_t reserved) {
  Close();
  position = start;
  stepSize = size;
  enabled = enable;
  if (host) {
    int64_t units = static_cast<int64_t>(steps) * size;
    progress = host->CreateProgress(static_cast<int32_t>(units), cancellable, reserved);
  }
}

HRESULT ProgressMeter::Advance(int32_t* cancelFlag) {
  position += stepSize;
  return Step(position, cancelFlag);
}

void ProgressMeter::Close() {
  if (progress) {
    progress->Release();
    progress = nullptr;
  }
}

}  // namespace lmx
