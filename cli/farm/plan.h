// The portable half of a render spread over a cluster: how its frames are cut into chunks,
// how ranges are joined and written, and which of the command's arguments its jobs take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options/options.h"

namespace lmx::cli {

struct FrameRange {
  int32_t first = 0;
  int32_t last = 0;  // inclusive
  bool operator==(const FrameRange&) const = default;
};

// first..last cut into `chunks` ranges of nearly equal length (the first ones one longer).
std::vector<FrameRange> SplitFrames(int32_t first, int32_t last, int32_t chunks);
// Ranges of at most `framesPerChunk` frames.
std::vector<FrameRange> SplitFramesBy(int32_t first, int32_t last, int32_t framesPerChunk);
// Consecutive frames joined: {1,2,3,7} gives 1-3 and 7-7.
std::vector<FrameRange> JoinRanges(const std::vector<int32_t>& frames);
std::string FormatRanges(const std::vector<FrameRange>& ranges);  // "0-11, 24-35"

// The arguments of `render` that decide its frames: the command line without the options that
// only say where and how fast it runs (the farm's own options, -j, progress), picked by the
// positions the parser read them at, with every path made absolute so that the jobs find the
// same files from whatever directory they start in.
std::vector<std::string> RenderDefiningArguments(const CommandLine& line);

}  // namespace lmx::cli
