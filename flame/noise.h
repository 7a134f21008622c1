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

// Read-only views of the tables for tests; null before a build and after a free.
const int32_t* NoisePermutation();
const double* NoiseGradients();  // 3 doubles per entry

}  // namespace lmx
