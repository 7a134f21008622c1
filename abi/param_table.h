// The effect's parameters in one table: where each lives in its record, what the
// effect accepts, its default, the panel control that edits it and the texts users read.
// Everything else that lists the parameters (defaults, interpolation, the panel, the hosts'
// field names, the frei0r filter) is derived from this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "abi/control_ids.h"
#include "abi/fire_params.h"

namespace lmx {

enum class ParamRecord : uint8_t { kGlobal, kKey };
enum class ParamKind : uint8_t { kInt, kColor };

// One parameter. Colours are packed as their bytes in memory: blue in bits 0-7, green 8-15,
// red 16-23.
struct ParamInfo {
  const char* name;  // the record's field name, also the name hosts use
  ParamRecord record;
  ParamKind kind;
  uint32_t offset;  // within the record
  // What the panel enforces; the full int32 range where it enforces none. Neither the render
  // path nor the interpolation clamps.
  int32_t min;
  int32_t max;
  int32_t defaultValue;
  int32_t controlId;  // the panel's edit control, 0 where the panel does not show it
  int32_t tooltipId;  // the string shown as its tooltip, 0 where the panel does not show it
  // The range hosts offer their users: the panel's, or a range covering every useful look
  // where the panel enforces none. Values outside it still work.
  int32_t offeredMin;
  int32_t offeredMax;
  const char* summary;  // one line, for help texts
  const char* unit;     // empty when the value has none

  // Key parameters can change from key frame to key frame; global ones hold for the clip.
  constexpr bool keyable() const { return record == ParamRecord::kKey; }
};

namespace param_table_detail {
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kColorMax = 0xFFFFFF;
constexpr uint32_t At(size_t offset) { return static_cast<uint32_t>(offset); }
}  // namespace param_table_detail

constexpr int kParamCount = 12;

// In the panel's order, left to right, then the parameters the panel does not show; the lists
// users read (params, help, completions) follow the rows. Nothing stored depends on it: the
// records are laid out by offset, and the frei0r filter's positions are its own.
inline constexpr ParamInfo kParamTable[kParamCount] = {
    {"strength", ParamRecord::kKey, ParamKind::kInt,
     param_table_detail::At(offsetof(FireKeyParams, strength)), 10, 200, 50, IDC_STRENGTH_EDIT,
     IDC_STRENGTH_EDIT, 10, 200, "intensity of the fire; sets how far the flames reach", ""},
    {"amplitude", ParamRecord::kKey, ParamKind::kInt,
     param_table_detail::At(offsetof(FireKeyParams, amplitude)), 10, 100, 60, IDC_AMPLITUDE_EDIT,
     IDC_AMPLITUDE_EDIT, 10, 100, "waviness of the flames: the height of the ripple waves", ""},
    {"direction", ParamRecord::kKey, ParamKind::kInt,
     param_table_detail::At(offsetof(FireKeyParams, direction)), 0, 359, 90, IDC_DIRECTION_EDIT,
     IDC_DIRECTION_EDIT, 0, 359,
     "where the flames stream: 0 to the right, 90 up, 180 to the left, 270 down", "degrees"},
    {"softEdge", ParamRecord::kGlobal, ParamKind::kInt,
     param_table_detail::At(offsetof(FireGlobalParams, softEdge)), 0, 10, 2, IDC_SOFT_EDGE_EDIT,
     IDC_SOFT_EDGE_EDIT, 0, 10, "softening of the title's edge where the flames meet it", "pixels"},
    {"waveLength", ParamRecord::kKey, ParamKind::kInt,
     param_table_detail::At(offsetof(FireKeyParams, waveLength)), 10, 50, 17, IDC_WAVE_LENGTH_EDIT,
     IDC_WAVE_LENGTH_EDIT, 10, 50, "length of the ripple waves", "pixels"},
    {"opacity", ParamRecord::kKey, ParamKind::kInt,
     param_table_detail::At(offsetof(FireKeyParams, opacity)), 1, 100, 50, IDC_OPACITY_EDIT,
     IDC_OPACITY_EDIT, 1, 100, "visibility of the flames", "percent"},
    {"insideColor", ParamRecord::kKey, ParamKind::kColor,
     param_table_detail::At(offsetof(FireKeyParams, insideColor)), 0, param_table_detail::kColorMax,
     0xFFFF00, IDC_INSIDE_COLOR, IDC_INSIDE_COLOR, 0, param_table_detail::kColorMax,
     "colour of the flames' core", "colour"},
    {"middleColor", ParamRecord::kKey, ParamKind::kColor,
     param_table_detail::At(offsetof(FireKeyParams, middleColor)), 0, param_table_detail::kColorMax,
     0xFFB400, IDC_MIDDLE_COLOR, IDC_MIDDLE_COLOR, 0, param_table_detail::kColorMax,
     "colour of the flames' middle", "colour"},
    {"outsideColor", ParamRecord::kKey, ParamKind::kColor,
     param_table_detail::At(offsetof(FireKeyParams, outsideColor)), 0,
     param_table_detail::kColorMax, 0xFF6400, IDC_OUTSIDE_COLOR, IDC_OUTSIDE_COLOR, 0,
     param_table_detail::kColorMax, "colour of the flames' tips", "colour"},
    {"burnInside", ParamRecord::kGlobal, ParamKind::kInt,
     param_table_detail::At(offsetof(FireGlobalParams, burnInside)), 0, 1, 0, IDC_BURN_INSIDE,
     IDC_BURN_INSIDE, 0, 1, "1: the whole title burns; 0: only its outline", ""},
    {"rippleScale", ParamRecord::kKey, ParamKind::kInt,
     param_table_detail::At(offsetof(FireKeyParams, rippleScale)), param_table_detail::kIntMin,
     param_table_detail::kIntMax, 1, 0, 0, 0, 10,
     "scale of the ripple: the flames sway by (rippleScale + 1) x amplitude / 75 pixels", ""},
    {"seed", ParamRecord::kGlobal, ParamKind::kInt,
     param_table_detail::At(offsetof(FireGlobalParams, seed)), param_table_detail::kIntMin,
     param_table_detail::kIntMax, 1, 0, 0, 0, 65535,
     "seed of the random generator that shapes the flames", ""},
};

// Null when no parameter has that name (names are case-sensitive).
constexpr const ParamInfo* FindParam(std::string_view name) {
  for (const ParamInfo& p : kParamTable) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

namespace param_table_detail {
constexpr int32_t DefaultOf(std::string_view name) { return FindParam(name)->defaultValue; }
constexpr BgrColor DefaultColorOf(std::string_view name) {
  const int32_t packed = DefaultOf(name);
  return BgrColor{static_cast<uint8_t>(packed & 0xFF), static_cast<uint8_t>((packed >> 8) & 0xFF),
                  static_cast<uint8_t>((packed >> 16) & 0xFF)};
}
}  // namespace param_table_detail

// The records as a fresh module holds them, built from the table's defaults.
inline constexpr FireGlobalParams kDefaultGlobalParams = {
    param_table_detail::DefaultOf("seed"), param_table_detail::DefaultOf("softEdge"),
    param_table_detail::DefaultOf("burnInside")};
inline constexpr FireKeyParams kDefaultKeyParams = {
    param_table_detail::DefaultOf("strength"),
    param_table_detail::DefaultOf("direction"),
    param_table_detail::DefaultColorOf("insideColor"),
    param_table_detail::DefaultColorOf("middleColor"),
    param_table_detail::DefaultColorOf("outsideColor"),
    {0, 0, 0},
    param_table_detail::DefaultOf("rippleScale"),
    param_table_detail::DefaultOf("waveLength"),
    param_table_detail::DefaultOf("amplitude"),
    param_table_detail::DefaultOf("opacity")};

}  // namespace lmx
