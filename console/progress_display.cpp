#include "console/progress_display.h"

#include <unistd.h>
#ifndef _WIN32
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lmx::host {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Columns of the terminal standard error shows on: its size, else $COLUMNS, else 80.
int TerminalColumns() {
#ifndef _WIN32
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  if (const char* text = std::getenv("COLUMNS")) {
    const int columns = std::atoi(text);
    if (columns > 0) return columns;
  }
  return 80;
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
  // The bar takes what the terminal leaves beside the numbers, up to 40 columns; the last
  // column stays free, where a terminal would wrap.
  char numbers[48];
  const int length =
      std::snprintf(numbers, sizeof numbers, "%3d%%  frame %d/%d", percent, frame, total_);
  const int width = std::min(40, TerminalColumns() - 1 - length - 3);
  std::string line = "\r";
  if (width >= 10) {
    const int filled = static_cast<int>(overall * width);
    line += '[';
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(width - filled), '.');
    line += "] ";
  }
  line += numbers;
  // A shorter line than the one before (a narrowed terminal) leaves nothing of it behind.
  const int shown = static_cast<int>(line.size()) - 1;
  if (shown < drawnLength_) line.append(static_cast<size_t>(drawnLength_ - shown), ' ');
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawnLength_ = std::max(drawnLength_, shown);
  drawn_ = true;
}

void ProgressDisplay::Complete() {
  const double seconds = startMs_ < 0 ? 0.0 : static_cast<double>(NowMs() - startMs_) / 1000.0;
  if (lines_) {
    std::fprintf(stderr, "lmxfire: 100%%  %d frames done  %.1f s\n", total_, seconds);
    std::fflush(stderr);
  }
  const bool bar = bar_;
  Finish();
  // The bar leaves a summary in its place.
  if (bar) {
    std::fprintf(stderr, "lmxfire: %d frame%s in %.1f s\n", total_, total_ == 1 ? "" : "s",
                 seconds);
    std::fflush(stderr);
  }
}

void ProgressDisplay::Finish() {
  if (bar_ && drawn_) {
    std::fprintf(stderr, "\r%*s\r", drawnLength_, "");
    std::fflush(stderr);
  }
  drawn_ = false;
  drawnLength_ = 0;
}

}  // namespace lmx::host
