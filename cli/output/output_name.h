// What the -o name of render asks for, and the file names of a frame sequence.
#pragma once

#include <cstdint>
#include <string>

#include "cli/output/output_formats.h"

namespace lmx::cli {

// A name with one %d, %0Nd or %Nd (and %% for a percent sign) is a sequence of PNG files;
// "-" is a video stream on standard output; otherwise the extension decides, as the output
// format table says. Any other name is refused, so a file never holds another type than its
// name says. The name is never used as
// a format string.
bool ClassifyOutput(const std::string& name, OutputKind* kind, std::string* error);
// The one picture of burn: a .png name, else false with a message.
bool CheckPictureOutput(const std::string& name, std::string* error, const char* command = "burn");
// The sequence's file name for a frame.
std::string SequenceFileName(const std::string& pattern, int32_t frame);

}  // namespace lmx::cli
