#include "host/progress_display.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace lmx::host {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr int64_t kBarIntervalMs = 80;
constexpr int64_t kLineIntervalMs = 1000;

}  // namespace

ProgressDisplay::ProgressDisplay(ProgressMode mode)
    : bar_(mode == ProgressMode::kAuto && isatty(STDERR_FILENO) == 1),
      lines_(mode == ProgressMode::kLines) {}

void ProgressDisplay::BeginFrame(int32_t done, int32_t total) {
  if (startMs_ < 0) startMs_ = lastDrawMs_ = NowMs();
  done_ = done;
  total_ = std::max(total, 1);
  // The bar shows at once; lines wait until there is something to say.
  Draw(static_cast<double>(done) / total_, bar_ && done == 0);
}

void ProgressDisplay::Inside(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  Draw((done_ + fraction) / total_, false);
}

void ProgressDisplay::Draw(double overall, bool force) {
  if (!bar_ && !lines_) return;
  const int64_t now = NowMs();
  if (startMs_ < 0) startMs_ = lastDrawMs_ = now;
  if (!force && now - lastDrawMs_ < (lines_ ? kLineIntervalMs : kBarIntervalMs)) return;
  lastDrawMs_ = now;
  const int percent = static_cast<int>(overall * 100);
  const int32_t frame = std::min(done_ + 1, total_);
  if (lines_) {
    std::fprintf(stderr, "lmxfire: %3d%%  frame %d/%d  %.1f s\n", percent, frame, total_,
                 static_cast<double>(now - startMs_) / 1000.0);
    std::fflush(stderr);
    return;
  }
  constexpr int kWidth = 40;
  const int filled = static_cast<int>(overall * kWidth);
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r[%s] %3d%%  frame %d/%d", bar, percent, frame, total_);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressDisplay::Complete() {
  if (lines_) {
    const int64_t now = NowMs();
    std::fprintf(stderr, "lmxfire: 100%%  %d frames done  %.1f s\n", total_,
                 startMs_ < 0 ? 0.0 : static_cast<double>(now - startMs_) / 1000.0);
    std::fflush(stderr);
  }
  Finish();
}

void ProgressDisplay::Finish() {
  if (bar_ && drawn_) {
    std::fprintf(stderr, "\r%*s\r", 70, "");
    std::fflush(stderr);
  }
  drawn_ = false;
}

}  // namespace lmx::host
