#include "cli/render_plan.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "cli/cores.h"
#include "cli/frame_sink.h"
#include "cli/video_writer.h"
#include "platform/memory_limit.h"

namespace lmx::cli {

bool CheckEnvironment(std::string* error) {
  if (const char* threads = std::getenv("LMXFIRE_THREADS"); threads && *threads) {
    const std::string text = threads;
    if (text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) {
      *error = "LMXFIRE_THREADS must be a whole number of threads (0 for one a core), not \"" +
               text + "\"";
      return false;
    }
  }
  if (!MemoryLimitSettingValid()) {
    *error = std::string("LMXFIRE_MEMORY_LIMIT must be a size such as 512M or 4G, not \"") +
             std::getenv("LMXFIRE_MEMORY_LIMIT") + "\"";
    return false;
  }
  return true;
}

int UsableCores() { return ProcessCores(); }

bool PlanRender(OutputKind kind, RenderOptions* o, std::string* error) {
  if (kind != OutputKind::kVideo && (!o->codec.empty() || o->crf >= 0 || o->bitrate > 0)) {
    *error = "--codec, --crf and --bitrate are for video outputs (" + VideoExtensions() + ")";
    return false;
  }
  // Past its most frames a second (GIF's whole centiseconds) a clip would play slower than
  // asked.
  const int maxRate = FormatOf(kind).maxFramesPerSecond;
  if (maxRate > 0 && int64_t{o->fps.numerator} > maxRate * int64_t{o->fps.denominator}) {
    std::string rate = std::to_string(o->fps.numerator);  // built up: gcc 12 warns on +
    if (o->fps.denominator != 1) {
      rate += '/';
      rate += std::to_string(o->fps.denominator);
    }
    *error = "a GIF shows at most 50 frames a second (2 centiseconds a frame), not --fps ";
    *error += rate;
    *error += ": give --fps 50 or less, or write .png or a video";
    return false;
  }
  if (o->transparent) {
    const VideoContainer* video = FindVideoContainer(o->output);
    if (kind == OutputKind::kVideo && o->codec.empty() && !video->alpha) {
      *error =
          std::string(".mp4 (H.264 in yuv420p) cannot carry alpha: a transparent clip needs ") +
          AlphaOutputList();
      return false;
    }
    if (!o->backgroundImage.empty()) {
      *error = "--background transparent and --background-image exclude each other";
      return false;
    }
    if (o->target == Target::kColor) o->target = Target::kRgba;
    if (o->target != Target::kRgba) {
      *error = std::string("--background transparent renders through the rgba target, not ") +
               TargetName(o->target);
      return false;
    }
  }
  const int32_t frames = o->last - o->first + 1;
  const bool chosen = o->jobs != 0;
  if (o->jobs == 0) o->jobs = ProcessCores();
  // An encoder that holds frames back works in the parent, on the cores the render leaves;
  // by default the frames are rendered in workers on the rest, even in one.
  if (EncoderHoldsFrames(*o, kind)) {
    const CoreSplit split = SplitCores(ProcessCores());
    o->renderCores = split.render;
    if (!chosen) o->jobs = split.render;
    o->renderApart = !chosen && ProcessCores() > 1;
  }
  o->jobs = std::max(1, std::min({o->jobs, frames, MaxRenderProcesses()}));
  return true;
}

void ShareCores(const RenderOptions& o) {
  if (std::getenv("LMXFIRE_THREADS")) return;
  const int cores = o.renderCores > 0 ? o.renderCores : ProcessCores();
  const int threads = std::max(1, cores / std::max(1, o.jobs));
  SetProcessEnvironment("LMXFIRE_THREADS", std::to_string(threads));
}

}  // namespace lmx::cli
