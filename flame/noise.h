// Lattice gradient noise and turbulence over module-wide tables built from a fixed seed.
#pragma once

#include <cstdint>

namespace lmx {

// 1 on success, 0 when memory cannot be had (report sites 2/160, 2/165).
int InitNoiseTables(int32_t n);
void FreeNoiseTables();
double GradientNoise(double x, double y, double z, int32_t n);
double NoiseWeight(double t);
double Turbulence(double x, double y, double z, int32_t n, double lowOctave, double highOctave,
                  int32_t keepSign);

// Turbulence at a depth z that many calls share: each octave's depth, its lattice layer and
// weight worked out once. TurbulenceAtDepth(depth, x, y, keepSign) equals
// Turbulence(x, y, z, n, lowOctave, highOctave, keepSign) bit for bit.
struct TurbulenceDepth {
  static constexpr int kMaxOctaves = 16;
  struct Octave {
    int64_t layer0, layer1;  // the permutation entries of the two depth layers
    double weight;           // the blend of the two layers
    bool flat;               // a whole depth: the first layer alone
  };
  int32_t n = 0;
  int32_t octaves = 0;      // whole octaves, then one more when `partial` is not zero
  double partial = 0.0;
  Octave octave[kMaxOctaves + 1];
};

// False (and Turbulence is to be used) without tables or with more octaves than it holds.
bool PrepareTurbulenceDepth(double z, int32_t n, double lowOctave, double highOctave,
                            TurbulenceDepth* depth);
double TurbulenceAtDepth(const TurbulenceDepth& depth, double x, double y, int32_t keepSign);

// Read-only views of the tables for tests; null before a build and after a free.
const int32_t* NoisePermutation();
const double* NoiseGradients();  // 3 doubles per entry

}  // namespace lmx
