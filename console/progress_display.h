// How far a render has come, on standard error: a bar redrawn in place on a terminal, plain
// lines for logs and schedulers, or nothing.
#pragma once

#include <cstdint>

namespace lmx::host {

enum class ProgressMode {
  kAuto,   // the bar when standard error is a terminal, else nothing
  kLines,  // a line at most every second, and one when the work is complete
  kQuiet,
};

class ProgressDisplay {
 public:
  explicit ProgressDisplay(ProgressMode mode = ProgressMode::kAuto);
  void Disable() { bar_ = lines_ = false; }
  bool enabled() const { return bar_ || lines_; }
  // A new frame begins: `done` of `total` frames are complete.
  void BeginFrame(int32_t done, int32_t total);
  // Progress inside the current frame, 0..1.
  void Inside(double fraction);
  // Every frame is complete: the lines end with one saying so; the bar is cleared and a
  // summary line written in its place.
  void Complete();
  // Clears the bar's line (before a message, or when the work stops early).
  void Finish();

 private:
  void Draw(double overall, bool force);
  bool bar_;
  bool lines_;
  bool drawn_ = false;
  int drawnLength_ = 0;  // columns of the widest bar line drawn
  int32_t done_ = 0;
  int32_t total_ = 1;
  int64_t startMs_ = -1;
  int64_t lastDrawMs_ = 0;
};

}  // namespace lmx::host
