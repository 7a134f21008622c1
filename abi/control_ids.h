// Ids of the parameter panel's dialog and controls. Hosts see them: a range message names the
// control it is about, a hit test returns one, and each control's tooltip text is the module
// string of the same id.
#pragma once

#include <cstdint>

namespace lmx {

constexpr uint32_t IDD_FIRE_PANEL = 201;

constexpr int32_t IDC_STRENGTH_EDIT = 5001;
constexpr int32_t IDC_STRENGTH_SPIN = 5002;
constexpr int32_t IDC_AMPLITUDE_EDIT = 5003;
constexpr int32_t IDC_AMPLITUDE_SPIN = 5004;
constexpr int32_t IDC_DIRECTION_EDIT = 5005;
constexpr int32_t IDC_DIRECTION_SPIN = 5006;
constexpr int32_t IDC_SOFT_EDGE_EDIT = 5007;
constexpr int32_t IDC_SOFT_EDGE_SPIN = 5008;
constexpr int32_t IDC_WAVE_LENGTH_EDIT = 5009;
constexpr int32_t IDC_WAVE_LENGTH_SPIN = 5010;
constexpr int32_t IDC_INSIDE_COLOR = 5011;
constexpr int32_t IDC_MIDDLE_COLOR = 5012;
constexpr int32_t IDC_OUTSIDE_COLOR = 5013;
constexpr int32_t IDC_BURN_INSIDE = 5014;
constexpr int32_t IDC_OPACITY_EDIT = 5015;
constexpr int32_t IDC_OPACITY_SPIN = 5016;

}  // namespace lmx
