// Video files need FFmpeg's libraries, which this platform's build does not have: every
// video name is refused before anything is rendered.
#include "cli/video_writer.h"

#include "cli/output_formats.h"

namespace lmx::cli {

// Also the side of a build configured without those libraries, which says so.
#ifndef LMX_LEFT_OUT
#define LMX_LEFT_OUT "on this platform"
#endif

bool VideoAvailable(std::string* error) {
  *error = "video files are not available " LMX_LEFT_OUT ": write ";
  *error += NonVideoOutputList();
  return false;
}

struct VideoWriter::State {};

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() = default;

bool VideoWriter::Open(FILE*, const VideoContainer&, const VideoSettings&, std::string* error) {
  return VideoAvailable(error);
}

bool VideoWriter::AddFrame(const host::Picture&, std::string* error) {
  return VideoAvailable(error);
}

bool VideoWriter::OpenConverter(const VideoContainer&, const VideoSettings&, std::string* error) {
  return VideoAvailable(error);
}

bool VideoWriter::Convert(const host::Picture&, std::vector<uint8_t>*, std::string* error) {
  return VideoAvailable(error);
}

bool VideoWriter::AddConverted(const std::vector<uint8_t>&, std::string* error) {
  return VideoAvailable(error);
}

bool VideoWriter::Finish(std::string* error) { return VideoAvailable(error); }

bool VideoWriter::IntraOnly() const { return false; }

bool VideoWriter::HoldsFrames() const { return false; }

bool VideoWriter::EncodeToPackets(const host::Picture&, int64_t, std::vector<uint8_t>*,
                                  std::string* error) {
  return VideoAvailable(error);
}

bool VideoWriter::AddPackets(const std::vector<uint8_t>&, std::string* error) {
  return VideoAvailable(error);
}

std::string VideoWriter::Describe() const { return std::string(); }

}  // namespace lmx::cli
