#include "cli/render/render_workers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/render/render_plan.h"
#include "cli/video/video_writer.h"
#include "console/interrupt.h"
#include "console/memory_budget.h"
#include "platform/memory_limit.h"

namespace lmx::cli {

namespace {

// The scene's pictures into the session's source: copied, or moved from a scene given as an
// rvalue.
template <typename Scene>
void PlaceScene(Scene&& scene, host::RenderSource* source) {
  source->shape = std::forward<Scene>(scene).shape;
  source->colour = std::forward<Scene>(scene).colour;
  source->rgba = std::forward<Scene>(scene).rgba;
  source->backdrop = std::forward<Scene>(scene).backdrop;
  source->surfacePicture = std::forward<Scene>(scene).surfacePicture;
  source->titleRect = scene.titleRect;
}

template <typename Scene>
HRESULT OpenClipWith(const RenderOptions& o, Scene&& scene, host::ProgressDisplay* display,
                     host::HostSession* session) {
  host::ClipSetup setup;
  setup.width = o.width;
  setup.height = o.height;
  setup.frameCount = o.frames;
  setup.quality = o.quality;
  setup.display = display;
  HRESULT hr = session->Open(CLSID_LmxFire, setup);
  if (FAILED(hr)) return hr;
  PlaceScene(std::forward<Scene>(scene), &session->source());
  return SetClipParams(o.params, o.keys, session);
}

}  // namespace

HRESULT OpenScene(const host::ClipSetup& setup, const host::RenderSource& scene,
                  host::HostSession* session) {
  HRESULT hr = session->Open(CLSID_LmxFire, setup);
  if (FAILED(hr)) return hr;
  PlaceScene(scene, &session->source());
  return S_OK;
}

HRESULT SetClipParams(const std::vector<host::ParamValue>& params,
                      const std::vector<KeyFrame>& keys, host::HostSession* session) {
  for (const KeyFrame& key : keys) {
    HRESULT hr = session->AddKeyFrame(key.frame);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = session->SetParams(params, -1);
  for (const KeyFrame& key : keys) {
    if (SUCCEEDED(hr)) hr = session->SetParams(key.values, key.frame);
  }
  return hr;
}

HRESULT OpenClip(const RenderOptions& o, const host::RenderSource& scene,
                 host::ProgressDisplay* display, host::HostSession* session) {
  return OpenClipWith(o, scene, display, session);
}

HRESULT OpenClip(const RenderOptions& o, host::RenderSource&& scene,
                 host::ProgressDisplay* display, host::HostSession* session) {
  return OpenClipWith(o, std::move(scene), display, session);
}

bool PlanRenderMemory(OutputKind kind, RenderOptions* o, std::string* error) {
  const uint64_t pixels = static_cast<uint64_t>(o->width) * static_cast<uint64_t>(o->height);
  // What a worker, the parent and a process rendering alone hold per pixel. Video encoded
  // frame by frame is encoded in the workers, other video in the parent; raw frames for a pipe
  // need no encoder's buffers, so they cost what pictures do.
  uint64_t workerBytes = host::kWorkerBytesPerPixel;
  uint64_t parentBytes = host::kParentBytesPerPixel;
  uint64_t aloneBytes = host::kWorkerBytesPerPixel;
  if (kind == OutputKind::kVideo) {
    const VideoContainer& container = *FindVideoContainer(o->output);
    const VideoSettings settings = VideoSettingsOf(*o, 1);
    const std::string encoder = settings.encoder.empty() ? container.encoder : settings.encoder;
    VideoWriter probe;
    std::string ignored;
    const bool rawFrames = encoder == "rawvideo";
    if (!rawFrames && probe.OpenConverter(container, settings, &ignored) && probe.IntraOnly()) {
      workerBytes = aloneBytes = host::kVideoWorkerBytesPerPixel;
    } else if (!rawFrames) {
      parentBytes = aloneBytes = host::kVideoEncoderBytesPerPixel;
    }
  }
  const uint64_t alone = host::kProcessBytes + pixels * aloneBytes;
  const uint64_t worker = host::kProcessBytes + pixels * workerBytes;
  const uint64_t parent = host::kProcessBytes + pixels * parentBytes;
  const uint64_t limit = MemoryLimit();
  if (alone > limit) {
    *error = "a render of " + std::to_string(o->width) + " x " + std::to_string(o->height) +
             " frames into " + o->output + " needs about " + FormatByteSize(alone) +
             ", more than the memory limit of " + FormatByteSize(limit) +
             " (LMXFIRE_MEMORY_LIMIT changes it)";
    return false;
  }
  if (o->jobs <= 1 && !o->renderApart) return true;
  const uint64_t room = limit > parent ? limit - parent : 0;
  const int fit = static_cast<int>(std::min<uint64_t>(room / worker, uint64_t(o->jobs)));
  static bool said = false;
  if (fit < o->jobs && !said) {
    said = true;
    const std::string chosen =
        fit < 2 ? std::string("rendering in one process") : std::to_string(fit) + " workers";
    std::fprintf(stderr,
                 "lmxfire: %s, not %d workers: each takes about %s for a frame of %d x %d, the "
                 "file's writer %s, and the memory limit is %s (LMXFIRE_MEMORY_LIMIT)\n",
                 chosen.c_str(), o->jobs, FormatByteSize(worker).c_str(), o->width, o->height,
                 FormatByteSize(parent).c_str(), FormatByteSize(limit).c_str());
  }
  // Too little for even one worker beside the parent (two where the parent has no encoder to
  // run): this process renders alone.
  const int fewest = o->renderApart ? 1 : 2;
  if (fit < fewest) o->renderApart = false;
  o->jobs = fit < fewest ? 1 : fit;
  o->workerMemory = o->jobs > 1 || o->renderApart ? room / static_cast<uint64_t>(o->jobs) : 0;
  return true;
}

int RenderHere(const RenderOptions& o, const host::RenderSource& scene, FrameReceiver* sink,
               host::ProgressDisplay* display) {
  host::HostSession session;
  HRESULT hr = OpenClip(o, scene, display, &session);
  if (FAILED(hr)) return EffectFailure("opening the effect", hr);
  // Video frames are converted here as a worker converts them, so any -j gives the same bytes.
  std::unique_ptr<VideoWriter> video;
  if (sink->kind() == OutputKind::kVideo && sink->TakesEncoderInput()) {
    video = std::make_unique<VideoWriter>();
    std::string ignored;
    if (!video->OpenConverter(*FindVideoContainer(o.output), VideoSettingsOf(o, 1), &ignored) ||
        video->IntraOnly()) {
      video.reset();  // the sink's encoder takes the frames as rendered
    }
  }
  EncodedFrame encoded;
  const int32_t total = o.last - o.first + 1;
  for (int32_t f = o.first; f <= o.last; ++f) {
    display->BeginFrame(f - o.first, total);
    host::Picture frame;
    hr = session.Burn(o.target, f, &frame);
    // The surface target cannot be cancelled inside a frame; stop between frames.
    if (SUCCEEDED(hr) && host::Interrupted()) hr = E_ABORT;
    if (FAILED(hr)) {
      display->Finish();
      return EffectFailure("rendering", hr);
    }
    std::string error;
    if (!EncodeFrame(o, sink->kind(), f, frame, &encoded, &error, video.get()) ||
        !sink->Add(encoded, &error)) {
      display->Finish();
      Say(error);
      return kExitEffectFailed;
    }
  }
  display->Complete();
  return kExitOk;
}

}  // namespace lmx::cli
