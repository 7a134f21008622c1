/*
 * Builds a shuffled permutation and a set of unit gradients from a fixed seed, then turns
 * coordinates into smooth noise and sums octaves of it into turbulence. InitNoiseTables must
 * succeed first, with the n that later calls pass. A permutation lookup for depth feeds one for y,
 * which feeds one for x, and the result picks a gradient. Turbulence does all of this per point,
 * while PrepareTurbulenceDepth takes the depth lookups once for TurbulenceAtDepth to reuse.
 */
#include "flame/noise.h"

#include <cmath>

#include "flame/exact_constants.h"
#include "imaging/report_sites.h"
#include "imaging/scratch.h"

namespace lmx {

namespace {

// Module-wide, unguarded: one build-use-free cycle at a time (the flame field generator's).
GlobalBlock g_permutation;
GlobalBlock g_gradients;
uint32_t g_noiseRandState = 0;

constexpr uint32_t kNoiseSeed = 29846;

// The product stays below 2^32 for a 16-bit state, so the mask alone does the reduction. From the
// seed 29846 the first draw is 17487.
uint32_t NextNoiseRandom() {
  g_noiseRandState = (25713u * g_noiseRandState + 13849u) & 0xFFFFu;
  return g_noiseRandState;
}

// Table indices keep a non-negative remainder so that negative coordinates stay inside. The
// lattice's indices are mostly within a few table lengths, where subtracting beats dividing.
inline int64_t Wrap(int64_t k, int64_t n) {
  if (k >= 0 && k < 4 * n) {
    while (k >= n) k -= n;
    return k;
  }
  // The % operator keeps the sign of k, so k = -1 with n = 256 leaves -1, which becomes 255.
  int64_t r = k % n;
  return r < 0 ? r + n : r;
}

// Truncation towards zero that cannot overflow; coordinates that large carry no meaning.
inline int64_t TruncIndex(double x) {
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  // Written as a negated comparison so that NaN also lands here instead of reaching the cast,
  // which would be undefined for it.
  if (!(x > -kLimit)) return -static_cast<int64_t>(kLimit);
  if (x >= kLimit) return static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(x);
}

struct Lattice {
  const int32_t* perm;
  const double* grad;
  int64_t n;

  int64_t P(int64_t k) const { return perm[Wrap(k, n)]; }
  const double* G(int64_t g) const { return grad + 3 * Wrap(g, n); }
};

// The layer whose depth index gave the permutation entry `a`.
double LayerOf(const Lattice& t, int64_t ix, int64_t iy, int64_t a, double fx0, double fx1,
               double fy0, double fy1, double wx, double wy) {
  const int64_t n = t.n;
  int64_t b0 = t.P(iy + n + a);
  int64_t b1 = t.P(iy + 1 + n + a);
  const double* g00 = t.G(t.P(ix + n + b0));
  const double* g10 = t.G(t.P(ix + 1 + n + b0));
  const double* g01 = t.G(t.P(ix + n + b1));
  const double* g11 = t.G(t.P(ix + 1 + n + b1));
  double c00 = fx0 * g00[0] + fy0 * g00[1];
  double c10 = fx1 * g10[0] + fy0 * g10[1];
  double c01 = fx0 * g01[0] + fy1 * g01[1];
  double c11 = fx1 * g11[0] + fy1 * g11[1];
  // wx and wy are the weights of the near corners and the far ones get the remainder: at fx0 = 0,
  // wx is 1 and a0 comes down to c00.
  double a0 = c10 + (c00 - c10) * wx;
  double a1 = c11 + (c01 - c11) * wx;
  return a1 + (a0 - a1) * wy;
}

double Layer(const Lattice& t, int64_t ix, int64_t iy, int64_t iz, double fx0, double fx1,
             double fy0, double fy1, double wx, double wy) {
  return LayerOf(t, ix, iy, t.P(iz + t.n), fx0, fx1, fy0, fy1, wx, wy);
}

// GradientNoise with the depth's part already taken.
double NoiseAtDepth(const Lattice& t, const TurbulenceDepth::Octave& o, double x, double y) {
  int64_t ix = TruncIndex(x), iy = TruncIndex(y);
  double fx0 = x - static_cast<double>(ix);
  double fx1 = x - static_cast<double>(ix + 1);
  double fy0 = y - static_cast<double>(iy);
  double fy1 = y - static_cast<double>(iy + 1);
  double wx = NoiseWeight(fx0);
  double wy = NoiseWeight(fy0);
  double l0 = LayerOf(t, ix, iy, o.layer0, fx0, fx1, fy0, fy1, wx, wy);
  // GradientNoise takes the same shortcut; blending with weight 1 could round differently and
  // break the bit-for-bit match.
  if (o.flat) return l0;
  double l1 = LayerOf(t, ix, iy, o.layer1, fx0, fx1, fy0, fy1, wx, wy);
  return l1 + (l0 - l1) * o.weight;
}

}  // namespace

// Ends with both tables or neither, filled from one fixed sequence of draws, gradients first and
// the shuffle after. Changing the order or number of draws changes the noise.
int InitNoiseTables(int32_t n) {
  const int64_t entries = 2 * static_cast<int64_t>(n < 0 ? 0 : n) + 2;
  g_permutation = GlobalBlock(static_cast<SIZE_T>(entries) * sizeof(int32_t));
  if (!g_permutation) {
    ReportOutOfMemory(site::kNoisePermutation);
    return 0;
  }
  g_gradients = GlobalBlock(static_cast<SIZE_T>(entries) * 3 * sizeof(double));
  if (!g_gradients) {
    ReportOutOfMemory(site::kNoiseGradients);
    g_permutation = GlobalBlock();
    return 0;
  }
  int32_t* perm = g_permutation.as<int32_t>();
  double* grad = g_gradients.as<double>();

  g_noiseRandState = kNoiseSeed;
  for (int32_t i = 0; i < n; ++i) {
    double a, b, c, q;
    // Points outside the unit ball are redrawn so that directions do not crowd towards the cube's
    // corners, and zero because it has no direction to normalise.
    do {
      a = NextNoiseRandom() * exact::kNoiseComponentScale - 1.0;
      b = NextNoiseRandom() * exact::kNoiseComponentScale - 1.0;
      c = NextNoiseRandom() * exact::kNoiseComponentScale - 1.0;
      q = c * c + b * b + a * a;
    } while (q == 0.0 || q > 1.0);
    double length = std::sqrt(q);
    grad[3 * i + 0] = a / length;
    grad[3 * i + 1] = b / length;
    grad[3 * i + 2] = c / length;
  }
  for (int32_t i = 0; i <= n; ++i) perm[i] = i;
  for (int32_t i = n - 1; i > 0; i -= 2) {
    // The product below needs 64 bits, since 65535 * (n - 1) passes the int32_t limit once n
    // reaches 32770.
    int64_t s = NextNoiseRandom();
    int32_t j = static_cast<int32_t>(static_cast<double>(s * (n - 1)) * exact::kNoiseSwapScale);
    int32_t swap = perm[i];
    perm[i] = perm[j];
    perm[j] = swap;
  }
  // Runs upwards so that entries n and n + 1 are written before they are read in turn: with n = 4,
  // perm[8] gets perm[4], itself a copy of perm[0].
  for (int64_t i = 0; i <= static_cast<int64_t>(n) + 1; ++i) {
    perm[n + i] = perm[i];
    for (int d = 0; d < 3; ++d) grad[3 * (n + i) + d] = grad[3 * i + d];
  }
  return 1;
}

void FreeNoiseTables() {
  g_permutation = GlobalBlock();
  g_gradients = GlobalBlock();
}

const int32_t* NoisePermutation() { return g_permutation.as<int32_t>(); }
const double* NoiseGradients() { return g_gradients.as<double>(); }

// Falls smoothly from 1 at the lattice point to 0 at distance 1, alike on both sides: 0.25 gives
// (0.5 - 3) * 0.0625 + 1 = 0.84375.
double NoiseWeight(double t) {
  if (t >= 1.0 || t <= -1.0) return 0.0;
  double a = std::fabs(t);
  return (2.0 * a - 3.0) * a * a + 1.0;
}

double GradientNoise(double x, double y, double z, int32_t n) {
  if (n <= 0 || !g_permutation || !g_gradients) return 0.0;
  const Lattice t{g_permutation.as<int32_t>(), g_gradients.as<double>(), n};
  int64_t ix = TruncIndex(x), iy = TruncIndex(y), iz = TruncIndex(z);
  double fx0 = x - static_cast<double>(ix);
  double fx1 = x - static_cast<double>(ix + 1);
  double fy0 = y - static_cast<double>(iy);
  double fy1 = y - static_cast<double>(iy + 1);
  double fz = z - static_cast<double>(iz);
  double wx = NoiseWeight(fx0);
  double wy = NoiseWeight(fy0);
  double l0 = Layer(t, ix, iy, iz, fx0, fx1, fy0, fy1, wx, wy);
  if (fz == 0.0) return l0;
  double l1 = Layer(t, ix, iy, iz + 1, fx0, fx1, fy0, fy1, wx, wy);
  return l1 + (l0 - l1) * NoiseWeight(fz);
}

// Adds octaves at doubled coordinates and halved strength. The two bounds set just the count: the
// first octave uses the coordinates as given, whatever lowOctave is. From 0 to 2.5 that is three
// octaves at 1, 1/2 and 1/4, then half of one at 1/8. A zero keepSign sums magnitudes.
double Turbulence(double x, double y, double z, int32_t n, double lowOctave, double highOctave,
                  int32_t keepSign) {
  double sum = 0.0;
  double f = 1.0;
  const double size = n;
  int64_t lo = TruncIndex(lowOctave);
  int64_t hi = TruncIndex(highOctave);
  for (int64_t octave = lo; octave <= hi; ++octave) {
    double v = GradientNoise(x, y, z, n);
    if (keepSign == 0 && v < 0) v = -v;
    sum = sum + v / f;
    f = f * 2.0;
    x = x * 2.0;
    y = y * 2.0;
    z = z * 2.0;
    // A coordinate within the table length at most doubles, so one subtraction brings it back, and
    // the lookups repeat after n.
    if (x > size) x = x - size;
    if (y > size) y = y - size;
    if (z > size) z = z - size;
  }
  if (std::floor(highOctave) != std::ceil(highOctave)) {
    double v = GradientNoise(x, y, z, n);
    if (keepSign == 0 && v < 0) v = -v;
    sum = sum + (highOctave - std::floor(highOctave)) * (v / f);
  }
  return sum;
}

bool PrepareTurbulenceDepth(double z, int32_t n, double lowOctave, double highOctave,
                            TurbulenceDepth* depth) {
  if (n <= 0 || !g_permutation || !g_gradients) return false;
  const Lattice t{g_permutation.as<int32_t>(), g_gradients.as<double>(), n};
  const double size = n;
  const int64_t lo = TruncIndex(lowOctave);
  const int64_t hi = TruncIndex(highOctave);
  const int64_t whole = hi >= lo ? hi - lo + 1 : 0;
  // The array has one slot beyond kMaxOctaves, kept for the fractional octave. `depth` is
  // untouched on this return.
  if (whole > TurbulenceDepth::kMaxOctaves) return false;
  depth->n = n;
  depth->octaves = static_cast<int32_t>(whole);
  depth->partial = 0.0;
  // Each octave's depth as Turbulence steps it, and GradientNoise's part of it.
  auto take = [&](TurbulenceDepth::Octave* o) {
    const int64_t iz = TruncIndex(z);
    const double fz = z - static_cast<double>(iz);
    o->layer0 = t.P(iz + n);
    o->layer1 = t.P(iz + 1 + n);
    o->flat = fz == 0.0;
    o->weight = o->flat ? 0.0 : NoiseWeight(fz);
  };
  // z must step exactly as in Turbulence, or the layers would belong to other depths.
  for (int64_t i = 0; i < whole; ++i) {
    take(&depth->octave[i]);
    z = z * 2.0;
    if (z > size) z = z - size;
  }
  if (std::floor(highOctave) != std::ceil(highOctave)) {
    take(&depth->octave[whole]);
    depth->partial = highOctave - std::floor(highOctave);
  }
  return true;
}

// Needs a depth that PrepareTurbulenceDepth filled, with the tables still in place: unlike
// GradientNoise it makes no check of its own.
double TurbulenceAtDepth(const TurbulenceDepth& depth, double x, double y, int32_t keepSign) {
  const Lattice t{g_permutation.as<int32_t>(), g_gradients.as<double>(), depth.n};
  double sum = 0.0;
  double f = 1.0;
  const double size = depth.n;
  for (int32_t i = 0; i < depth.octaves; ++i) {
    double v = NoiseAtDepth(t, depth.octave[i], x, y);
    if (keepSign == 0 && v < 0) v = -v;
    sum = sum + v / f;
    f = f * 2.0;
    x = x * 2.0;
    y = y * 2.0;
    if (x > size) x = x - size;
    if (y > size) y = y - size;
  }
  if (depth.partial != 0.0) {
    double v = NoiseAtDepth(t, depth.octave[depth.octaves], x, y);
    if (keepSign == 0 && v < 0) v = -v;
    sum = sum + depth.partial * (v / f);
  }
  return sum;
}

}  // namespace lmx
