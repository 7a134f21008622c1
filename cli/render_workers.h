// Rendering a clip's frames, in this process or in worker processes, into a frame sink.
// Each returns the command's exit status.
#pragma once

#include "cli/frame_sink.h"
#include "cli/options.h"
#include "host/host_objects.h"
#include "host/session.h"

namespace lmx::cli {

// Opens the effect for the clip with its parameters and key frames.
HRESULT OpenClip(const RenderOptions& o, const host::RenderSource& scene,
                 host::ProgressDisplay* display, host::HostSession* session);

// Every frame of the range rendered here, in order.
int RenderHere(const RenderOptions& o, const host::RenderSource& scene, FrameReceiver* sink,
               host::ProgressDisplay* display);

// o.jobs worker processes, each rendering every jobs-th frame; the frames reach the sink in
// order.
int RenderInProcesses(const RenderOptions& o, const host::RenderSource& scene, FrameReceiver* sink,
                      host::ProgressDisplay* display);

}  // namespace lmx::cli
