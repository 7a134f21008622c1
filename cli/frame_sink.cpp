#include "cli/frame_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lmx::cli {

namespace {

// With the system's reason, so that a full disk says so.
std::string WriteError(const std::string& name) {
  return "cannot write " + name + ": " + std::strerror(errno != 0 ? errno : EIO);
}

// The rendered pixels made fit for the file type: the frame itself, or its conversion in
// `converted`. Files that keep no alpha (and clips that are not transparent, in the formats
// that would) get the frame over the background colour.
const host::Picture& ForFile(const host::Picture& frame, OutputKind kind, const RenderOptions& o,
                             host::Picture* converted) {
  const FilePixels keeps = FormatOf(kind).pixels;
  if (keeps == FilePixels::kAsRendered) return frame;
  if (o.transparent) {
    if (frame.bitsPerPixel == 32) return frame;
    *converted = host::ConvertPicture(frame, 32);
  } else if (keeps == FilePixels::kGreyOrOpaque && frame.bitsPerPixel == 8) {
    return frame;
  } else if (frame.bitsPerPixel == 32) {
    *converted = host::FlattenOver(frame, o.background[0], o.background[1], o.background[2]);
  } else if (frame.bitsPerPixel == 24) {
    return frame;
  } else {
    *converted = host::ConvertPicture(frame, 24);
  }
  return *converted;
}

// APNG delays are 16-bit ratios: the exact one when it fits, else milliseconds spread like
// GIF's centiseconds so the clip still ends on time.
void PngDelay(const ClipRate& rate, int64_t frame, uint16_t* numerator, uint16_t* denominator) {
  if (rate.numerator <= 65535 && rate.denominator <= 65535) {
    *numerator = static_cast<uint16_t>(rate.denominator);
    *denominator = static_cast<uint16_t>(rate.numerator);
    return;
  }
  auto end = [&](int64_t k) {
    return (2000 * k * rate.denominator + rate.numerator) / (2 * rate.numerator);
  };
  *numerator = static_cast<uint16_t>(std::min<int64_t>(end(frame + 1) - end(frame), 65535));
  *denominator = 1000;
}

}  // namespace

ClipRate RateOf(const RenderOptions& o) { return ClipRate{o.fps.numerator, o.fps.denominator}; }

VideoSettings VideoSettingsOf(const RenderOptions& o, int32_t threads) {
  VideoSettings settings;
  settings.width = o.width;
  settings.height = o.height;
  settings.bitsPerPixel = o.transparent ? 32 : o.target == Target::kShape ? 8 : 24;
  settings.alpha = o.transparent;
  const ClipRate rate = RateOf(o);
  settings.rateNumerator = rate.numerator;
  settings.rateDenominator = rate.denominator;
  settings.encoder = o.codec;
  settings.crf = o.crf;
  settings.bitrate = o.bitrate;
  settings.threads = threads;
  settings.quiet = o.progress == host::ProgressMode::kQuiet;
  return settings;
}

bool EncodeFrame(const RenderOptions& o, OutputKind kind, int32_t frameIndex,
                 const host::Picture& rendered, EncodedFrame* out, std::string* error,
                 VideoWriter* video) {
  host::Picture converted;
  const host::Picture& picture = ForFile(rendered, kind, o, &converted);
  out->frame = frameIndex;
  out->width = picture.width;
  out->height = picture.height;
  out->bitsPerPixel = picture.bitsPerPixel;
  bool ok = true;
  switch (FormatOf(kind).encoding) {
    case FrameEncoding::kPngFile:
      ok = host::EncodePng(picture, &out->bytes);
      break;
    case FrameEncoding::kPngImageData:
      ok = host::CompressPngImage(picture, &out->bytes);
      break;
    case FrameEncoding::kGifFrame:
      out->bytes = host::EncodeGifFrame(picture, o.transparent);
      break;
    case FrameEncoding::kVideo:
      if (video && video->IntraOnly()) {
        out->payload = VideoPayload::kPackets;
        return video->EncodeToPackets(picture, frameIndex - o.first, &out->bytes, error);
      }
      if (video) {
        out->payload = VideoPayload::kConverted;
        return video->Convert(picture, &out->bytes, error);
      }
      out->payload = VideoPayload::kPixels;
      out->bytes = picture.pixels;
      break;
  }
  if (!ok) *error = "cannot encode frame " + std::to_string(frameIndex);
  return ok;
}

bool EncoderHoldsFrames(const RenderOptions& o, OutputKind kind) {
  if (kind != OutputKind::kVideo) return false;
  const VideoContainer* container = FindVideoContainer(o.output);
  VideoWriter probe;
  std::string ignored;
  return container && probe.OpenConverter(*container, VideoSettingsOf(o, 1), &ignored) &&
         probe.HoldsFrames();
}

FrameSink::~FrameSink() = default;

bool FrameSink::Open(std::string* error) {
  if (route_ == SinkRoute::kFilePerFrame) {
    // Every name is checked before the first frame is rendered.
    for (int32_t f = o_.first; f <= o_.last; ++f) {
      if (!host::CheckOutput(SequenceFileName(o_.output, f), frames_.rules(), error)) return false;
    }
    return true;
  }
  if (IsStandardOutput(o_.output)) {
    if (isatty(STDOUT_FILENO)) {
      *error =
          "-o - writes a video stream to standard output, which is a terminal: pipe it "
          "(lmxfire render -o - | ffmpeg -i - ...) or redirect it";
      return false;
    }
    // The encoder and the stream's header are tried on nothing, as a file's are below.
    std::FILE* nowhere = std::fopen("/dev/null", "wb");
    if (!nowhere) {
      *error = "cannot try the video encoder";
      return false;
    }
    video_ = std::make_unique<VideoWriter>();
    const bool ok =
        video_->Open(nowhere, *FindVideoContainer(o_.output), VideoSettingsOf(o_, 0), error);
    video_.reset();
    std::fclose(nowhere);
    return ok;
  }
  if (!file_.Open(o_.output, frames_.rules(), error)) return false;
  if (route_ != SinkRoute::kVideoStream) return true;
  // The encoder is tried now, so settings it refuses are refused before anything is
  // rendered, then closed again: its threads must not be running when the workers are
  // forked (a child that inherits a lock held by another thread waits forever). The file
  // starts over when the first frame arrives.
  if (!OpenVideo(error)) return false;
  video_.reset();
  std::FILE* stream = file_.stream();
  if (std::fflush(stream) != 0 || ftruncate(fileno(stream), 0) != 0 ||
      fseeko(stream, 0, SEEK_SET) != 0) {
    *error = WriteError(o_.output);
    file_.Discard();
    return false;
  }
  return true;
}

bool FrameSink::OpenVideo(std::string* error) {
  video_ = std::make_unique<VideoWriter>();
  std::FILE* stream = IsStandardOutput(o_.output) ? stdout : file_.stream();
  if (!video_->Open(stream, *FindVideoContainer(o_.output), VideoSettingsOf(o_, 0), error)) {
    video_.reset();
    file_.Discard();
    return false;
  }
  return true;
}

bool FrameSink::Add(const EncodedFrame& frame, std::string* error) {
  if (route_ == SinkRoute::kFilePerFrame) {
    const std::string name = SequenceFileName(o_.output, frame.frame);
    FILE* stream = frames_.Begin(name, error);
    if (!stream) return false;
    if (std::fwrite(frame.bytes.data(), 1, frame.bytes.size(), stream) != frame.bytes.size()) {
      *error = WriteError(name);
      return false;
    }
    return frames_.Finish(error);
  }
  if (route_ == SinkRoute::kVideoStream) {
    if (!video_ && !OpenVideo(error)) return false;
    if (frame.payload == VideoPayload::kPackets) return video_->AddPackets(frame.bytes, error);
    if (frame.payload == VideoPayload::kConverted) return video_->AddConverted(frame.bytes, error);
    host::Picture picture;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.bitsPerPixel = frame.bitsPerPixel;
    picture.pixels = frame.bytes;
    return video_->AddFrame(picture, error);
  }
  if (begun_ && (frame.width != width_ || frame.height != height_)) {
    *error = "frame " + std::to_string(frame.frame) + " has another size than the first";
    return false;
  }
  width_ = frame.width;
  height_ = frame.height;
  const uint32_t count = static_cast<uint32_t>(o_.last - o_.first + 1);
  const ClipRate rate = RateOf(o_);
  bool ok = true;
  if (!begun_) {
    begun_ = true;
    ok = route_ == SinkRoute::kGifStream ? gif_.Begin(file_.stream(), frame.width, frame.height, 4)
                                         : png_.Begin(file_.stream(), frame.width, frame.height,
                                                      frame.bitsPerPixel, count, 1, 1);
  }
  // Delays count from the file's first frame, so any range of the clip ends on time too.
  if (ok && route_ == SinkRoute::kGifStream) {
    ok = gif_.AddEncodedFrame(frame.bytes,
                              host::GifFrameDelay(added_, rate.numerator, rate.denominator));
  } else if (ok) {
    uint16_t num = 1, den = 1;
    PngDelay(rate, added_, &num, &den);
    ok = png_.AddCompressedFrame(frame.bytes, num, den);
  }
  ++added_;
  if (!ok) *error = WriteError(o_.output);
  return ok;
}

bool FrameSink::Commit(std::string* error) {
  switch (route_) {
    case SinkRoute::kFilePerFrame:
      return frames_.Commit(error);
    case SinkRoute::kVideoStream:
      if (!video_ && !OpenVideo(error)) return false;  // a range of no frames
      if (!video_->Finish(error)) return false;
      if (IsStandardOutput(o_.output)) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
          *error = "cannot write the video stream to standard output";
          return false;
        }
        return true;
      }
      break;
    case SinkRoute::kGifStream:
    case SinkRoute::kPngStream:
      if (!(route_ == SinkRoute::kGifStream ? gif_.Finish() : png_.Finish())) {
        *error = WriteError(o_.output);
        return false;
      }
      break;
  }
  return file_.Commit(error);
}

}  // namespace lmx::cli
