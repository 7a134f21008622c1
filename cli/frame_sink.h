// Where the frames of a render go: one PNG file a frame, an animated PNG or a GIF. Frames
// arrive in order; nothing stays behind unless the sink is committed, and what was there
// stays as it was: the frames of a sequence wait under temporary names until the last one.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output_name.h"
#include "host/gif_writer.h"
#include "host/output_file.h"
#include "host/picture.h"
#include "host/png_codec.h"

namespace lmx::cli {

class FrameSink {
 public:
  FrameSink(const RenderOptions& o, OutputKind kind)
      : o_(o), kind_(kind), frames_(host::OutputRules{o.overwrite}) {}
  FrameSink(const FrameSink&) = delete;
  FrameSink& operator=(const FrameSink&) = delete;
  ~FrameSink();

  bool Open(std::string* error);
  bool Add(int32_t frameIndex, const host::Picture& frame, std::string* error);
  bool Commit(std::string* error);

 private:
  const RenderOptions& o_;
  OutputKind kind_;
  host::OutputFile file_;
  host::GifStreamWriter gif_;
  host::PngStreamWriter png_;
  bool begun_ = false;
  host::StagedOutputs frames_;
};

}  // namespace lmx::cli
