// Rendering a clip's frames, in this process or in worker processes, into a frame sink.
// Each returns the command's exit status.
#pragma once

#include <vector>

#include "cli/frame_sink.h"
#include "cli/options.h"
#include "host/host_objects.h"
#include "host/session.h"

namespace lmx::cli {

// Opens the effect for a clip and hands it the scene's pictures.
HRESULT OpenScene(const host::ClipSetup& setup, const host::RenderSource& scene,
                  host::HostSession* session);
// The parameters of frame 0 and the key frames with theirs.
HRESULT SetClipParams(const std::vector<host::ParamValue>& params,
                      const std::vector<KeyFrame>& keys, host::HostSession* session);
// Both, for the clip of `o` with its parameters and key frames. The second takes the scene's
// pictures instead of copying them.
HRESULT OpenClip(const RenderOptions& o, const host::RenderSource& scene,
                 host::ProgressDisplay* display, host::HostSession* session);
HRESULT OpenClip(const RenderOptions& o, host::RenderSource&& scene,
                 host::ProgressDisplay* display, host::HostSession* session);

// Every frame of the range rendered here, in order.
int RenderHere(const RenderOptions& o, const host::RenderSource& scene, FrameReceiver* sink,
               host::ProgressDisplay* display);

// One memory budget for the whole render: false with the reason when even one process
// rendering and writing alone would pass the limit. Otherwise lowers o->jobs to the workers
// that fit beside the parent (saying so once when it does; 1 renders here) and sets each
// worker's share of the limit.
bool PlanRenderMemory(OutputKind kind, RenderOptions* o, std::string* error);

// o.jobs worker processes, each rendering every jobs-th frame; the frames reach the sink in
// order. Each worker takes the scene's pictures from its own copy of this process's memory;
// this process's scene stays as it is.
int RenderInProcesses(const RenderOptions& o, host::RenderSource& scene, FrameReceiver* sink,
                      host::ProgressDisplay* display);

}  // namespace lmx::cli
