// Where the frames of a render go: one PNG file a frame, an animated PNG, a GIF or a video.
// Writing a frame has two halves. Encoding needs no other frame and runs in whichever process
// rendered it (PNG files and image data, GIF frames; for a video, the pixels made fit for the
// encoder); the sink then puts the encoded frames into place in order. Nothing stays behind
// unless the sink is committed.
#pragma once

#include <cstdint>
#include <memory>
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

// What the bytes of a video frame are: its rendered pixels, the encoder's packets, or its
// pixels converted for the encoder (VideoWriter::Convert).
enum class VideoPayload : int32_t { kPixels, kPackets, kConverted };

struct EncodedFrame {
  int32_t frame = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  VideoPayload payload = VideoPayload::kPixels;
  std::vector<uint8_t> bytes;
};

// The clip's frame rate as an exact ratio.
struct ClipRate {
  int64_t numerator = 24;
  int64_t denominator = 1;
};
ClipRate RateOf(const RenderOptions& o);

// The video settings of a render; `threads` 0 for the encoder's share of the cores.
VideoSettings VideoSettingsOf(const RenderOptions& o, int32_t threads);

// The encoding half of writing frame `frameIndex`. A video frame is encoded here when
// `video` is an encoder alone (see VideoWriter) whose frames are each encoded on their own,
// converted for the sink's encoder when `video` is a converter, else passed on as rendered.
bool EncodeFrame(const RenderOptions& o, OutputKind kind, int32_t frameIndex,
                 const host::Picture& rendered, EncodedFrame* out, std::string* error,
                 VideoWriter* video = nullptr);

// Whether the render's video encoder holds frames back, so that it runs in the process that
// writes the file, on cores of its own beside the render (see SplitCores).
bool EncoderHoldsFrames(const RenderOptions& o, OutputKind kind);

// Where the encoded frames of a render go, in order: the output itself, or the parts of one
// chunk of a render spread over several machines.
class FrameReceiver {
 public:
  virtual ~FrameReceiver() = default;
  virtual bool Add(const EncodedFrame& frame, std::string* error) = 0;
  virtual OutputKind kind() const = 0;
  // Whether video frames may come converted for the encoder or as its packets; else they
  // come as rendered (the parts of a render spread over machines keep only pixels).
  virtual bool TakesEncoderInput() const { return true; }
};

class FrameSink final : public FrameReceiver {
 public:
  FrameSink(const RenderOptions& o, OutputKind kind)
      : o_(o), kind_(kind), route_(FormatOf(kind).sink), frames_(host::OutputRules{o.overwrite}) {}
  FrameSink(const FrameSink&) = delete;
  FrameSink& operator=(const FrameSink&) = delete;
  ~FrameSink() override;

  // Checks every output name and, for a video, sets up its encoder, so that what cannot be
  // written is refused before anything is rendered.
  bool Open(std::string* error);
  // The next frame, in order.
  bool Add(const EncodedFrame& frame, std::string* error) override;
  bool Commit(std::string* error);

  OutputKind kind() const override { return kind_; }

 private:
  bool OpenVideo(std::string* error);

  const RenderOptions& o_;
  OutputKind kind_;
  SinkRoute route_;
  host::OutputFile file_;
  host::StagedOutputs frames_;
  host::GifStreamWriter gif_;
  host::PngStreamWriter png_;
  std::unique_ptr<VideoWriter> video_;
  bool begun_ = false;
  int64_t added_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace lmx::cli
