// The video containers by file extension; whether a build can write them is its video writer's
// to say.
#include "cli/output/output_formats.h"
#include "cli/video/video_writer.h"

namespace lmx::cli {

namespace {

const VideoContainer kContainers[] = {
    {".mp4", "mp4", "libx264", "H.264", false},
    {".webm", "webm", "libvpx-vp9", "VP9", true},
    {".mov", "mov", "prores_ks", "ProRes 4444", true},
    {".mkv", "matroska", "ffv1", "FFV1, lossless", true},
};

// -o -: a stream for a pipe. NUT needs no seeking and carries raw frames in the render's own
// layout (BGR, BGRA with alpha, or grey), which ffmpeg reads from standard input as it is.
const VideoContainer kStream = {
    "-", "nut", "rawvideo", "raw frames in NUT on standard output, for a pipe into ffmpeg", true};

}  // namespace

std::span<const VideoContainer> VideoContainers() { return kContainers; }

const VideoContainer* FindVideoContainer(const std::string& name) {
  if (IsStandardOutput(name)) return &kStream;
  for (const VideoContainer& c : kContainers) {
    if (EndsWithNoCase(name, c.extension)) return &c;
  }
  return nullptr;
}

bool IsStandardOutput(const std::string& name) { return name == "-"; }

std::string VideoExtensions() {
  std::string out;
  for (const VideoContainer& c : kContainers) {
    if (!out.empty()) out += ", ";
    out += c.extension;
  }
  return out;
}

}  // namespace lmx::cli
