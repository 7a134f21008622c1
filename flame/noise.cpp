// Stand-in until the noise lands.
#include "flame/noise.h"

namespace lmx {
int InitNoiseTables(int32_t) { return 0; }
void FreeNoiseTables() {}
double GradientNoise(double, double, double, int32_t) { return 0; }
double NoiseWeight(double) { return 0; }
double Turbulence(double, double, double, int32_t, double, double, int32_t) { return 0; }
const int32_t* NoisePermutation() { return nullptr; }
const double* NoiseGradients() { return nullptr; }
}  // namespace lmx
