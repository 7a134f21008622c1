// Constants the output bits depend on, each written as the exact double the arithmetic has
// always used. A "better" value (pi / 180 from std::numbers, 1.0 / 75 computed, a division
// instead of the multiplication) differs in the last bit, which moves flames and ripples by a
// pixel here and there and breaks every reference frame. Keep them, and keep the order of
// the operations around them.
#pragma once

namespace lmx::exact {

// Degrees to radians for the flame direction and the wave phase: the double nearest to
// 3.14159265359 / 180, pi rounded to eleven decimals (pi / 180 is 0.017453292519943295).
inline constexpr double kDegreesToRadians = 0.017453292519944444;

// The burn rectangle turns degrees into radians its own way: direction * pi * kOneOver180,
// with pi computed as 4 * atan(1), multiplied in that order.
inline constexpr double kOneOver180 = 0.005555555555555556;

// The ripple's reach per unit of (rippleScale + 1) * amplitude, the double nearest to 1 / 75;
// the burn rectangle's ripple margin uses the same factor.
inline constexpr double kRippleAmplitudeScale = 0.013333333333333334;

// One wave and the envelope's half wave of the ripple table, with pi rounded to eleven
// decimals.
inline constexpr double kTwoPiRounded = 6.28318530718;
inline constexpr double kPiRounded = 3.14159265359;

// The slope of the flicker factor k = (T * 10/3 - 0.5) * 0.5 + 1: the double nearest 10 / 3.
inline constexpr double kFlickerSlope = 3.3333333333333335;

// The noise depth of a frame: flickerPhase times the double nearest 0.01, not flickerPhase / 100
// (the two differ in the last bit for some phases).
inline constexpr double kFlickerDepthScale = 0.01;

// The noise tables' generator draws 0..65535: times 2 / 65535 (as this double) less 1 gives a
// gradient component in -1..1; times 1 / 65534 scales a draw onto the permutation's swaps.
inline constexpr double kNoiseComponentScale = 0.00003051850947599719;
inline constexpr double kNoiseSwapScale = 0.000015259254737998596;

}  // namespace lmx::exact
