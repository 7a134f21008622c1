#include "adapters/frei0r/filter_params.h"

#include <dlfcn.h>
#include <strings.h>

#include <cmath>

#include "abi/param_table.h"
#include "adapters/frei0r/frei0r_api.h"

namespace lmx::frei0r {

namespace {

// An effect field under its own name, over the range the parameter table offers users.
constexpr FilterParam EffectParam(const char* field, int type, const char* explanation,
                                  ParamUse use) {
  const ParamInfo* info = FindParam(field);
  return {info->name,
          type,
          explanation,
          use,
          info->name,
          static_cast<double>(info->offeredMin),
          static_cast<double>(info->offeredMax)};
}

constexpr FilterParam kParams[] = {
    EffectParam("strength", F0R_PARAM_DOUBLE, "Intensity and reach of the fire (10..200)",
                ParamUse::kEffectNumber),
    EffectParam("direction", F0R_PARAM_DOUBLE,
                "Degrees the wind blows from; 90 rises straight up (0..359)",
                ParamUse::kEffectNumber),
    EffectParam("amplitude", F0R_PARAM_DOUBLE, "Waviness of the flames (10..100)",
                ParamUse::kEffectNumber),
    EffectParam("waveLength", F0R_PARAM_DOUBLE, "Length of the ripple waves (10..50)",
                ParamUse::kEffectNumber),
    EffectParam("opacity", F0R_PARAM_DOUBLE, "Visibility of the flames in percent (1..100)",
                ParamUse::kEffectNumber),
    EffectParam("softEdge", F0R_PARAM_DOUBLE, "Softening of the title's edge (0..10)",
                ParamUse::kEffectNumber),
    EffectParam("insideColor", F0R_PARAM_COLOR, "Colour of the flames' core",
                ParamUse::kEffectColour),
    EffectParam("middleColor", F0R_PARAM_COLOR, "Colour of the flames' middle",
                ParamUse::kEffectColour),
    EffectParam("outsideColor", F0R_PARAM_COLOR, "Colour of the flames' tips",
                ParamUse::kEffectColour),
    EffectParam("burnInside", F0R_PARAM_BOOL, "The whole title burns, not only its outline",
                ParamUse::kEffectFlag),
    EffectParam("rippleScale", F0R_PARAM_DOUBLE, "Scale of the ripple displacement (0..10)",
                ParamUse::kEffectNumber),
    EffectParam("seed", F0R_PARAM_DOUBLE, "Seed of the flame shapes (0..65535)",
                ParamUse::kEffectNumber),
    {"cycleSeconds", F0R_PARAM_DOUBLE,
     "Seconds of one flicker and ripple cycle (0..60; 0 holds the first frame)",
     ParamUse::kCycleSeconds, nullptr, 0, kMaxCycleSeconds},
    {"framesPerCycle", F0R_PARAM_DOUBLE, "Distinct fire frames in one cycle (1..1000)",
     ParamUse::kFramesPerCycle, nullptr, 1, kMaxFramesPerCycle},
    {"shapeSource", F0R_PARAM_STRING,
     "Where the title's shape comes from: auto (alpha unless the frame is opaque), alpha or "
     "brightness",
     ParamUse::kShapeSource, nullptr, 0, 0},
    {"timeUnit", F0R_PARAM_STRING,
     "What the host's time counts: auto (milliseconds inside ffmpeg, else seconds), seconds or "
     "milliseconds",
     ParamUse::kTimeUnit, nullptr, 0, 0},
};

}  // namespace

std::span<const FilterParam> FilterParams() { return kParams; }

int32_t MapToRange(double x, double minimum, double maximum) {
  if (!(x > 0)) x = 0;  // NaN too
  if (x > 1) x = 1;
  return static_cast<int32_t>(std::floor(minimum + x * (maximum - minimum) + 0.5));
}

double MapFromRange(int32_t value, double minimum, double maximum) {
  return maximum > minimum ? (value - minimum) / (maximum - minimum) : 0.0;
}

uint8_t ColourByte(float component) {
  if (!(component > 0)) return 0;
  if (component >= 1) return 255;
  return static_cast<uint8_t>(std::floor(component * 255.0 + 0.5));
}

bool ParseShapeSource(const char* text, ShapeSource* source) {
  if (!text) return false;
  for (ShapeSource s : {ShapeSource::kAuto, ShapeSource::kAlpha, ShapeSource::kBrightness}) {
    if (strcasecmp(text, ShapeSourceName(s)) == 0) {
      *source = s;
      return true;
    }
  }
  return false;
}

const char* ShapeSourceName(ShapeSource source) {
  switch (source) {
    case ShapeSource::kAlpha:
      return "alpha";
    case ShapeSource::kBrightness:
      return "brightness";
    default:
      return "auto";
  }
}

bool ParseTimeUnit(const char* text, TimeUnit* unit) {
  if (!text) return false;
  const struct {
    const char* name;
    TimeUnit unit;
  } names[] = {{"auto", TimeUnit::kAuto},
               {"seconds", TimeUnit::kSeconds},
               {"s", TimeUnit::kSeconds},
               {"milliseconds", TimeUnit::kMilliseconds},
               {"ms", TimeUnit::kMilliseconds}};
  for (const auto& n : names) {
    if (strcasecmp(text, n.name) == 0) {
      *unit = n.unit;
      return true;
    }
  }
  return false;
}

const char* TimeUnitName(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::kSeconds:
      return "seconds";
    case TimeUnit::kMilliseconds:
      return "milliseconds";
    default:
      return "auto";
  }
}

TimeUnit HostTimeUnit() {
  // Both libraries are linked by their programs, so their symbols are visible process-wide.
  static const TimeUnit unit = [] {
    if (dlsym(RTLD_DEFAULT, "mlt_factory_init")) return TimeUnit::kSeconds;
    if (dlsym(RTLD_DEFAULT, "avfilter_version")) return TimeUnit::kMilliseconds;
    return TimeUnit::kSeconds;
  }();
  return unit;
}

double TimeInSeconds(double time, TimeUnit unit) {
  if (unit == TimeUnit::kAuto) unit = HostTimeUnit();
  return unit == TimeUnit::kMilliseconds ? time / 1000.0 : time;
}

int32_t CycleFrame(double time, double cycleSeconds, int32_t frames) {
  if (!(cycleSeconds > 0) || !std::isfinite(time) || frames <= 1) return 0;
  // Frames since time 0, snapped onto a whole frame when only rounding stands between.
  double position = time / cycleSeconds * frames;
  if (!std::isfinite(position)) return 0;
  const double nearest = std::floor(position + 0.5);
  if (std::fabs(position - nearest) <= 1e-6) {
    position = nearest;
  }
  double index = std::fmod(std::floor(position), static_cast<double>(frames));
  if (index < 0) index += frames;
  if (!(index > 0)) return 0;
  return index >= frames ? frames - 1 : static_cast<int32_t>(index);
}

}  // namespace lmx::frei0r
