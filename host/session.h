// One effect instance driven by the reference host: the host objects, the effect created
// through the registry, and the burn of one frame into any target.
#pragma once

#include <vector>

#include "host/burn_target.h"
#include "host/host_objects.h"
#include "host/param_fields.h"

namespace lmx::host {

struct ClipSetup {
  int32_t width = 0;  // the frame size the clip reports
  int32_t height = 0;
  int32_t frameCount = 1;
  int32_t quality = 3;
  ProgressDisplay* display = nullptr;
};

class HostSession {
 public:
  static constexpr int32_t kInstanceId = 1;

  HostSession() = default;
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
  ~HostSession();

  // Creates the effect, hands it the host's objects and takes its default blocks.
  HRESULT Open(REFCLSID clsid, const ClipSetup& setup);

  // Writes values into the global block (global fields) and into the key frames: every
  // existing key frame when keyFrame < 0, else that key frame (created if needed).
  HRESULT SetParams(const std::vector<ParamValue>& values, int32_t keyFrame);
  HRESULT AddKeyFrame(int32_t frame);

  // Burns frame `frame` into a fresh target filled by the render source and returns the
  // target's pixels (surfaces unpacked).
  HRESULT Burn(BurnTarget target, int32_t frame, Picture* out);
  // Burns frame `frame` of an image target (colour, shape or RGBA) into the caller's image,
  // which may lend the render source's own picture: the effect then burns it in place.
  HRESULT BurnImage(BurnTarget target, int32_t frame, IHostImage* image);

  RenderSource& source() { return source_; }
  HostContext& context() { return context_; }
  ClipInfo& clip() { return clip_; }
  ParamStore& store() { return store_; }

 private:
  HostContext context_;
  ClipInfo clip_;
  ParamStore store_;
  RenderSource source_;
  IImagePlugin* plugin_ = nullptr;
  IImageRenderer* renderer_ = nullptr;  // borrowed from the plug-in, no added reference
};

}  // namespace lmx::host
