// The frei0r entry points. Nothing but these leaves the plug-in, and no exception crosses
// into the host.
#include <cstdio>
#include <exception>
#include <string>

#include "adapters/frei0r/fire_filter.h"
#include "adapters/frei0r/frei0r_api.h"
#include "console/memory_budget.h"
#include "lmx_version.h"

namespace {

using lmx::frei0r::FilterParams;
using lmx::frei0r::FireFilter;

constexpr int32_t kMaxSide = 16384;

void SayCaught() { std::fprintf(stderr, "lmxfire_frei0r: out of memory or internal error\n"); }

}  // namespace

int f0r_init() { return 1; }

void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (!info) return;
  info->name = "lmxfire";
  info->author = "lmxfire";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = LMX_VERSION_MAJOR;
  info->minor_version = LMX_VERSION_MINOR;
  info->num_params = static_cast<int>(FilterParams().size());
  info->explanation =
      "Sets the frame's title on fire: the title is the frame's alpha, or its brightness when "
      "the frame is opaque. The flames flicker with the host's time, the same time giving the "
      "same frame.";
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
  const auto params = FilterParams();
  if (!info || index < 0 || static_cast<size_t>(index) >= params.size()) return;
  const auto& p = params[static_cast<size_t>(index)];
  info->name = p.name;
  info->type = p.type;
  info->explanation = p.explanation;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  std::string tooLarge;
  if (!lmx::host::CheckMemoryNeed("a frame", width, height, lmx::host::kFilterBytesPerPixel,
                                  &tooLarge)) {
    std::fprintf(stderr, "lmxfire_frei0r: %s\n", tooLarge.c_str());
    return nullptr;
  }
  try {
    return FireFilter::Create(static_cast<int32_t>(width), static_cast<int32_t>(height)).release();
  } catch (const std::exception&) {
    SayCaught();
    return nullptr;
  }
}

void f0r_destruct(f0r_instance_t instance) {
  try {
    FireFilter::Destroy(static_cast<FireFilter*>(instance));
  } catch (const std::exception&) {
    SayCaught();
  }
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  if (instance) static_cast<FireFilter*>(instance)->SetParam(index, param);
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  if (instance) static_cast<FireFilter*>(instance)->GetParam(index, param);
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe) {
  if (!instance) return;
  try {
    static_cast<FireFilter*>(instance)->Update(time, inframe, outframe);
  } catch (const std::exception&) {
    SayCaught();
  }
}
