#include "render/palette.h"

namespace lmx {

namespace {

// Integer division truncates toward zero, also for falling ramps.
uint8_t Ramp(int c0, int c1, int k, int steps) {
  return static_cast<uint8_t>(c0 + k * (c1 - c0) / steps);
}

BgrColor RampColor(const BgrColor& from, const BgrColor& to, int k, int steps) {
  return BgrColor{Ramp(from.blue, to.blue, k, steps), Ramp(from.green, to.green, k, steps),
                  Ramp(from.red, to.red, k, steps)};
}

uint8_t Saturate(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// T(n * 2.55): the product is formed in 64 bits, then one double multiplication by the double
// nearest 2.55 (slightly below it), truncated.
int64_t Scaled(int64_t n) { return static_cast<int64_t>(static_cast<double>(n) * 2.55); }

}  // namespace

void BuildFlamePalette(const BgrColor& inside, const BgrColor& middle, const BgrColor& outside,
                       FlamePalette* palette) {
  BgrColor* e = palette->entries;
  e[0] = BgrColor{0, 0, 0};
  for (int i = 1; i <= 64; ++i) e[i] = outside;
  for (int k = 1; k <= 63; ++k) e[64 + k] = RampColor(outside, middle, k, 64);
  e[128] = middle;
  for (int k = 1; k <= 126; ++k) e[128 + k] = RampColor(middle, inside, k, 127);
  e[255] = inside;
}

void BuildOpacityTable(int32_t opacity, OpacityTable* table) {
  uint8_t* e = table->entries;
  const int64_t p = opacity;
  for (int i = 0; i < 128; ++i) e[i] = Saturate(Scaled(i * p) / 128);
  for (int k = 0; k < 127; ++k) e[128 + k] = Saturate((255 * k + Scaled((127 - k) * p)) / 127);
  e[255] = 255;
}

}  // namespace lmx
