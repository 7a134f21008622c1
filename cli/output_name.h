// What the -o name of render asks for, and the file names of a frame sequence.
#pragma once

#include <cstdint>
#include <string>

namespace lmx::cli {

enum class OutputKind { kGif, kAnimatedPng, kSequence };

// A name with one %d, %0Nd or %Nd (and %% for a percent sign) is a sequence of PNG files;
// otherwise .gif or .png decide. The name is never used as a format string.
bool ClassifyOutput(const std::string& name, OutputKind* kind, std::string* error);
// The sequence's file name for a frame.
std::string SequenceFileName(const std::string& pattern, int32_t frame);

}  // namespace lmx::cli
