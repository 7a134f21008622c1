// The reference frames in tests/data/vectors: one `lmxfire burn` a folder, with its flags
// (args.txt) and what its pipeline was given (stages/info.json).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imaging/image_buffer.h"

namespace lmx::testing {

// Folder names, sorted.
std::vector<std::string> ReferenceFrameNames();
std::string ReferenceFramePath(const std::string& name, const std::string& file);
// A GoogleTest name for a folder: every character but letters and digits becomes '_'.
std::string ReferenceTestName(const std::string& name);

struct ReferenceArgs {
  std::map<std::string, std::string> flags;                 // "--target" -> "color"
  std::vector<std::pair<std::string, std::string>> params;  // --param NAME=VALUE, in order

  // The value of --param `name`, or `fallback` when it is not given.
  int IntParam(const std::string& name, int fallback) const;
  // The value of a flag such as "--quality", or `fallback`.
  int IntFlag(const std::string& flag, int fallback) const;
};
ReferenceArgs ReadReferenceArgs(const std::string& name);

// The "_info" record: the pipeline's reach, phases and (grown, clamped) rectangle.
struct ReferenceInfo {
  int reach = 0;
  int flickerPhase = 0;
  int wavePhase = 0;
  PixelRect rect{};
};
// False when the record cannot be read.
bool ReadReferenceInfo(const std::string& name, ReferenceInfo* info);

}  // namespace lmx::testing
