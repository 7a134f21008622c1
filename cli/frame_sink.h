// Where the frames of a render go: one PNG file a frame, an animated PNG, a GIF or a video.
// Writing a frame has two halves. Encoding needs no other frame and runs in whichever process
// rendered it (PNG files and image data, GIF frames; for a video, the pixels made fit for the
// encoder); the sink then puts the encoded frames into place in order. Nothing stays behind
// unless the sink is committed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output_name.h"
#include "cli/video_writer.h"
#include "host/gif_writer.h"
#include "host/output_file.h"
#include "host/picture.h"
#include "host/png_codec.h"

namespace lmx::cli {

struct EncodedFrame {
  int32_t frame = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  std::vector<uint8_t> bytes;
};

// The clip's frame rate as an exact ratio.
struct ClipRate {
  int64_t numerator = 24;
  int64_t denominator = 1;
};
ClipRate RateOf(const RenderOptions& o);

// The encoding half of writing frame `frameIndex`.
bool EncodeFrame(const RenderOptions& o, OutputKind kind, int32_t frameIndex,
                 const host::Picture& rendered, EncodedFrame* out, std::string* error);

class FrameSink {
 public:
  FrameSink(const RenderOptions& o, OutputKind kind)
      : o_(o), kind_(kind), frames_(host::OutputRules{o.overwrite}) {}
  FrameSink(const FrameSink&) = delete;
  FrameSink& operator=(const FrameSink&) = delete;
  ~FrameSink();

  // Checks every output name and, for a video, sets up its encoder, so that what cannot be
  // written is refused before anything is rendered.
  bool Open(std::string* error);
  // The next frame, in order.
  bool Add(const EncodedFrame& frame, std::string* error);
  bool Commit(std::string* error);

  OutputKind kind() const { return kind_; }

 private:
  const RenderOptions& o_;
  OutputKind kind_;
  host::OutputFile file_;
  host::StagedOutputs frames_;
  host::GifStreamWriter gif_;
  host::PngStreamWriter png_;
  VideoWriter video_;
  bool begun_ = false;
  int64_t added_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace lmx::cli
