#include "cli/render_plan.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "cli/video_writer.h"

namespace lmx::cli {

namespace {

// The cores this process may run on (a confined process has fewer than the machine).
int Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

const char kAlphaFormats[] =
    ".png, a PNG sequence, .gif (a transparent index), .webm (VP9), .mov (ProRes 4444) or "
    ".mkv (FFV1)";

}  // namespace

int UsableCores() { return Cores(); }

bool PlanRender(OutputKind kind, RenderOptions* o, std::string* error) {
  if (kind != OutputKind::kVideo && (!o->codec.empty() || o->crf >= 0 || o->bitrate > 0)) {
    *error = "--codec, --crf and --bitrate are for video outputs (" + VideoExtensions() + ")";
    return false;
  }
  if (o->transparent) {
    const VideoContainer* video = FindVideoContainer(o->output);
    if (kind == OutputKind::kVideo && o->codec.empty() && std::string(video->extension) == ".mp4") {
      *error =
          std::string(".mp4 (H.264 in yuv420p) cannot carry alpha: a transparent clip needs ") +
          kAlphaFormats;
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
  if (o->jobs == 0) o->jobs = Cores();
  o->jobs = std::max(1, std::min(o->jobs, frames));
  return true;
}

void ShareCores(const RenderOptions& o) {
  if (std::getenv("LMXFIRE_THREADS")) return;
  const int threads = std::max(1, Cores() / std::max(1, o.jobs));
  setenv("LMXFIRE_THREADS", std::to_string(threads).c_str(), 1);
}

}  // namespace lmx::cli
