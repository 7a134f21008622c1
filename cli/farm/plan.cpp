#include "cli/farm/plan.h"

#include <algorithm>
#include <filesystem>

namespace lmx::cli {

namespace fs = std::filesystem;

std::vector<FrameRange> SplitFrames(int32_t first, int32_t last, int32_t chunks) {
  const int64_t total = int64_t{last} - first + 1;
  std::vector<FrameRange> ranges;
  if (total <= 0) return ranges;
  const int64_t n = std::clamp<int64_t>(chunks, 1, total);
  int64_t start = first;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t length = total / n + (i < total % n ? 1 : 0);
    ranges.push_back({static_cast<int32_t>(start), static_cast<int32_t>(start + length - 1)});
    start += length;
  }
  return ranges;
}

std::vector<FrameRange> SplitFramesBy(int32_t first, int32_t last, int32_t framesPerChunk) {
  std::vector<FrameRange> ranges;
  const int64_t step = std::max<int32_t>(framesPerChunk, 1);
  for (int64_t start = first; start <= last; start += step) {
    ranges.push_back({static_cast<int32_t>(start),
                      static_cast<int32_t>(std::min<int64_t>(start + step - 1, last))});
  }
  return ranges;
}

std::vector<FrameRange> JoinRanges(const std::vector<int32_t>& frames) {
  std::vector<FrameRange> ranges;
  for (int32_t f : frames) {
    if (!ranges.empty() && int64_t{ranges.back().last} + 1 == f) {
      ranges.back().last = f;
    } else {
      ranges.push_back({f, f});
    }
  }
  return ranges;
}

std::string FormatRanges(const std::vector<FrameRange>& ranges) {
  std::string out;
  for (const FrameRange& r : ranges) {
    if (!out.empty()) out += ", ";
    out += r.first == r.last ? std::to_string(r.first)
                             : std::to_string(r.first) + "-" + std::to_string(r.last);
  }
  return out;
}

std::vector<std::string> RenderDefiningArguments(const CommandLine& line) {
  auto absolute = [](const std::string& path) {
    std::error_code ec;
    const fs::path made = fs::absolute(path, ec);
    return ec ? path : made.string();
  };
  std::vector<std::string> kept;
  for (size_t i = 0; i < line.args.size(); ++i) {
    const std::string& a = line.args[i];
    switch (i < line.argKinds.size() ? line.argKinds[i] : ArgKind::kDefining) {
      case ArgKind::kRunOnly:
        break;
      case ArgKind::kPath:
        kept.push_back(absolute(a));
        break;
      case ArgKind::kInlinePath: {
        const size_t eq = a.find('=');
        kept.push_back(a.substr(0, eq + 1) + absolute(a.substr(eq + 1)));
        break;
      }
      case ArgKind::kDefining:
        kept.push_back(a);
        break;
    }
  }
  return kept;
}

}  // namespace lmx::cli
