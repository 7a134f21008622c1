// One frei0r filter instance: an effect opened through the reference host for a fixed frame
// size, its parameters in frei0r's terms, and the burn of one RGBA8888 frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "adapters/frei0r/filter_params.h"
#include "adapters/frei0r/frame_image.h"
#include "host/session.h"

namespace lmx::frei0r {

class FireFilter {
 public:
  // Null when the effect cannot be found or opened; says why on standard error.
  static std::unique_ptr<FireFilter> Create(int32_t width, int32_t height);
  // Ends the instance; frei0r hosts may do so from any thread.
  static void Destroy(FireFilter* filter);
  FireFilter(const FireFilter&) = delete;
  FireFilter& operator=(const FireFilter&) = delete;
  friend struct std::default_delete<FireFilter>;

  void SetParam(int index, const void* value);
  void GetParam(int index, void* value) const;
  // Writes the burned frame; on failure the frame unchanged. `in` and `out` may be the same.
  void Update(double time, const uint32_t* in, uint32_t* out);

 private:
  FireFilter(int32_t width, int32_t height) : width_(width), height_(height) {}
  ~FireFilter();
  bool Open();
  const host::ParamValue* Field(const char* name) const;
  host::ParamValue* Field(const char* name) {
    return const_cast<host::ParamValue*>(std::as_const(*this).Field(name));
  }
  HRESULT Burn(double time, const uint8_t* in, uint8_t* out);

  int32_t width_;
  int32_t height_;
  std::unique_ptr<host::HostSession> session_;
  static constexpr size_t kEffectFields = 12;
  host::ParamValue values_[kEffectFields];  // in the order of host::ParamFields()
  double cycleSeconds_ = kDefaultCycleSeconds;
  int32_t framesPerCycle_ = kDefaultFramesPerCycle;
  ShapeSource shapeSource_ = ShapeSource::kAuto;
  TimeUnit timeUnit_ = TimeUnit::kAuto;
  FrameClock clock_;
  std::string frameRate_ = "auto";  // as the host last set it
  // The last unrecognised string each string parameter was given, said once.
  std::string refusedShapeSource_, refusedTimeUnit_, refusedFrameRate_;
  bool failureSaid_ = false;
  bool countingSaid_ = false;
  // The frame in the effect's byte order, its coverage and backdrop where they are needed,
  // and the image that lends the frame to the effect; sized by the first frame.
  host::Picture frame_;
  host::Picture shape_;
  host::Picture backdrop_;
  FrameImage target_;
};

}  // namespace lmx::frei0r
