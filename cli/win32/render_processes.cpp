// Windows has no fork: a render runs in this one process, the effect's own threads using the
// cores (the frames' bytes do not depend on how the work is spread).
#include "cli/render_workers.h"

namespace lmx::cli {

int RenderInProcesses(const RenderOptions& o, host::RenderSource& scene, FrameReceiver* sink,
                      host::ProgressDisplay* display) {
  return RenderHere(o, scene, sink, display);
}

}  // namespace lmx::cli
