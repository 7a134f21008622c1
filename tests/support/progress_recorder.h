// The progress of the pure computation, recorded: a host whose one progress object keeps every
// position it is told, and a meter that reports into one.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/progress_meter.h"

namespace lmx::testing {

class ProgressRecorder : public ProgressHost, public ProgressReporter {
 public:
  ProgressReporter* CreateProgress(int32_t units, int32_t cancellable, int32_t reserved) override {
    ++created;
    this->units = units;
    this->cancellable = cancellable;
    this->reserved = reserved;
    return this;
  }
  HRESULT Report(int32_t position, int32_t* cancelFlag) override {
    positions.push_back(position);
    if (cancelFlag) ++cancelFlagsPassed;
    return S_OK;
  }
  void Release() override { ++released; }

  int created = 0;
  int released = 0;
  int32_t units = -1;
  int32_t cancellable = -1;
  int32_t reserved = -1;
  int cancelFlagsPassed = 0;
  std::vector<int32_t> positions;
};

// A meter at `start` with steps of `size`, for routines that are handed one; what it reports
// lands in `recorder`.
class RecordingMeter : public ProgressMeter {
 public:
  RecordingMeter(int32_t start, int32_t size, int32_t enable = 1) {
    position = start;
    stepSize = size;
    enabled = enable;
    progress = &recorder;
  }
  // Closed here, while the recorder it reports into still lives.
  ~RecordingMeter() override { Close(); }

  ProgressRecorder recorder;
};

}  // namespace lmx::testing
