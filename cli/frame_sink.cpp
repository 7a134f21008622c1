#include "cli/frame_sink.h"

#include <algorithm>
#include <cstdio>

namespace lmx::cli {

namespace {

// Frames the encoder receives: the target's pixels, made fit for the file type.
host::Picture ForFile(const host::Picture& frame, OutputKind kind, const RenderOptions& o) {
  if (kind != OutputKind::kGif) return frame;
  if (frame.bitsPerPixel == 32)
    return host::FlattenOver(frame, o.background[0], o.background[1], o.background[2]);
  return host::ConvertPicture(frame, 24);
}

}  // namespace

FrameSink::~FrameSink() = default;

bool FrameSink::Open(std::string* error) {
  if (kind_ != OutputKind::kSequence) return file_.Open(o_.output, frames_.rules(), error);
  // Every name is checked before the first frame is rendered.
  for (int32_t f = o_.first; f <= o_.last; ++f) {
    if (!host::CheckOutput(SequenceFileName(o_.output, f), frames_.rules(), error)) return false;
  }
  return true;
}

bool FrameSink::Add(int32_t frameIndex, const host::Picture& frame, std::string* error) {
  const host::Picture picture = ForFile(frame, kind_, o_);
  if (kind_ == OutputKind::kSequence) {
    const std::string name = SequenceFileName(o_.output, frameIndex);
    FILE* stream = frames_.Begin(name, error);
    if (!stream) return false;
    if (!host::WritePngStream(stream, picture)) {
      *error = "cannot write " + name;
      return false;
    }
    return frames_.Finish(error);
  }
  const uint32_t count = static_cast<uint32_t>(o_.last - o_.first + 1);
  bool ok = true;
  if (!begun_) {
    begun_ = true;
    // GIF counts delays in hundredths of a second (rounded); APNG stores the exact ratio.
    const int64_t num = o_.fps.numerator, den = o_.fps.denominator;
    ok =
        kind_ == OutputKind::kGif
            ? gif_.Begin(file_.stream(), picture.width, picture.height,
                         static_cast<uint16_t>(std::max<int64_t>(1, (200 * den + num) / (2 * num))))
            : png_.Begin(file_.stream(), picture.width, picture.height, picture.bitsPerPixel, count,
                         static_cast<uint16_t>(den), static_cast<uint16_t>(num));
  }
  ok = ok && (kind_ == OutputKind::kGif ? gif_.AddFrame(picture) : png_.AddFrame(picture));
  if (!ok) *error = "cannot write " + o_.output;
  return ok;
}

bool FrameSink::Commit(std::string* error) {
  if (kind_ != OutputKind::kSequence) {
    bool ok = kind_ == OutputKind::kGif ? gif_.Finish() : png_.Finish();
    if (!ok) {
      *error = "cannot write " + o_.output;
      return false;
    }
    return file_.Commit(error);
  }
  return frames_.Commit(error);
}

}  // namespace lmx::cli
