// The progress wrapper shared by the entry points, the pipelines and the image routines.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

namespace lmx {

// A progress object handed out by the host; the meter owns it until Close.
class ProgressReporter {
 public:
  virtual HRESULT Report(int32_t position, int32_t* cancelFlag) = 0;
  virtual void Release() = 0;

 protected:
  ~ProgressReporter() = default;
};

// What a meter needs of the host: a progress object over 0..units, or none.
class ProgressHost {
 public:
  virtual ProgressReporter* CreateProgress(int32_t units, int32_t cancellable,
                                           int32_t reserved) = 0;

 protected:
  ~ProgressHost() = default;
};

class ProgressMeter {
 public:
  ProgressMeter() = default;
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;
  virtual ~ProgressMeter() { Close(); }

  // Reports `position` to the progress object; E_FAIL without one.
  virtual HRESULT Step(int32_t position, int32_t* cancelFlag);

  // The result of the host's CreateProgress is ignored: without a progress object the meter
  // still counts, it just reports nothing.
  void Open(ProgressHost* host, int32_t start, int32_t steps, int32_t stepSize, int32_t enabled,
            int32_t cancellable, int32_t reserved);
  HRESULT Advance(int32_t* cancelFlag);
  void Close();

  int32_t enabled = 0;
  int32_t position = 0;
  int32_t stepSize = 0;
  ProgressReporter* progress = nullptr;
};

// The meter position of line i of n within the current step: position + i * stepSize / n.
inline int64_t LinePosition(const ProgressMeter& meter, int32_t line, int32_t lines) {
  return meter.position + static_cast<int64_t>(line) * meter.stepSize / lines;
}

// The toolkit's rule for routines that work line by line: before line i of n, report
// LinePosition when it exceeds the last value reported.
class LineProgress {
 public:
  LineProgress(ProgressMeter* meter, int32_t lines)
      : meter_(meter && meter->enabled ? meter : nullptr),
        lines_(lines),
        last_(meter ? meter->position : 0) {}

  void BeforeLine(int32_t line) {
    if (!meter_ || lines_ <= 0) return;
    const int64_t p = LinePosition(*meter_, line, lines_);
    if (p > last_) {
      last_ = static_cast<int32_t>(p);
      meter_->Step(last_, nullptr);
    }
  }

 private:
  ProgressMeter* meter_;
  int32_t lines_;
  int32_t last_;
};

// Routines that work in one pass report the end of their step once.
inline void ReportStepDone(ProgressMeter* meter) {
  if (meter && meter->enabled) meter->Step(meter->position + meter->stepSize, nullptr);
}

}  // namespace lmx
