#include "flame/flame_field.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "flame/exact_constants.h"
#include "flame/flame_field_internal.h"
#include "flame/noise.h"
#include "flame/random.h"
#include "imaging/parallel.h"
#include "imaging/report_sites.h"
#include "imaging/scratch.h"

namespace lmx {

namespace {

constexpr int32_t kNoiseTableSize = 50;

// The flicker factor of a tongue whose maximum lies u >= 2 steps in: its step M and starting
// weight S.
struct Flicker {
  double step;
  double weight;
};

inline Flicker FlickerOf(double t, int64_t u) {
  double k = (t * exact::kFlickerSlope - 0.5) * 0.5 + 1.0;
  double m = 1.0 / (k * static_cast<double>(u));
  return {m, 1.0 - m};
}

inline Flicker SampleFlicker(double nx, double ny, double z, int64_t u) {
  return FlickerOf(Turbulence(nx, ny, z, kNoiseTableSize, 1.0, 5.0, 0), u);
}

// The same with the frame's depth prepared once, when it could be.
inline Flicker SampleFlicker(const TurbulenceDepth* depth, double nx, double ny, double z,
                             int64_t u) {
  return depth ? FlickerOf(TurbulenceAtDepth(*depth, nx, ny, 0), u) : SampleFlicker(nx, ny, z, u);
}

// A stretch is 0 .. scale - 1 long: trunc(r * scale * 2^-15) is exact as an integer shift.
inline int64_t DrawLength(int64_t scale) {
  return (static_cast<int64_t>(NextRandom()) * scale) >> 15;
}

inline int64_t RoundHalfAway(double x) {
  return x < 0 ? static_cast<int64_t>(x - 0.5) : static_cast<int64_t>(x + 0.5);
}

// Rasterises the line and stores at most `limit` of its points; returns the full count.
int64_t TracePoints(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t* points,
                    int64_t limit) {
  const int64_t sx = x1 >= x0 ? 1 : -1;
  const int64_t dx = x1 >= x0 ? x1 - x0 : x0 - x1;
  const int64_t sy = y1 >= y0 ? 1 : -1;
  const int64_t dy = y1 >= y0 ? y1 - y0 : y0 - y1;
  const bool columnMajor = dx >= dy;
  const int64_t major = columnMajor ? dx : dy;
  const int64_t minor = columnMajor ? dy : dx;
  const int64_t count = major + 1;
  if (!points) return count;
  int64_t e = 2 * minor - major;
  int64_t x = x0, y = y0;
  const int64_t stored = std::min(count, limit);
  for (int64_t i = 0; i < stored; ++i) {
    points[2 * i] = static_cast<int32_t>(x);
    points[2 * i + 1] = static_cast<int32_t>(y);
    if (e < 0) {
      e += 2 * minor;
    } else {
      e += 2 * (minor - major);
      if (columnMajor) {
        y += sy;
      } else {
        x += sx;
      }
    }
    if (columnMajor) {
      x += sx;
    } else {
      y += sy;
    }
  }
  return count;
}

// Noise coordinates of a straight line: `along` moves with the sweep by len / (its axis
// length), `cross` is fixed for the line.
struct LineNoise {
  double along;
  double cross;
  double inverse;  // 1 / height for rows, 1 / width for columns (reciprocals, not divisions)
  bool alongIsX;
  double z;
  const TurbulenceDepth* depth = nullptr;  // the fast sweeps' noise at z
};

inline bool AllZero(const uint8_t* bytes, int64_t count) {
  int64_t i = 0;
  for (; i + 32 <= count; i += 32) {
    uint64_t w[4];
    std::memcpy(w, bytes + i, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3]) != 0) return false;
  }
  for (; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// One line of a straight sweep. `src` and `dst` point at the plane byte of pixel 0 of the
// line; consecutive pixels are `srcPitch` bytes apart in the source and kPixel in the
// destination, which already holds the source. Without kWrite the line only takes its draws,
// as the full sweep would: the draws depend on the source alone.
template <int kPixel, bool kWrite = true>
void SweepLine(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, int64_t length, bool reverse,
               int64_t reach, LineNoise noise) {
  const ptrdiff_t step = reverse ? -srcPitch : srcPitch;
  const ptrdiff_t dstStep = reverse ? -kPixel : kPixel;
  int64_t p = reverse ? length - 1 : 0;
  while (reverse ? p >= 0 : p < length) {
    int64_t len = DrawLength(reach);
    if (reverse) {
      if (p - len < -1) len = p + 1;
    } else {
      if (p + len > length) len = length - p;
    }
    const uint8_t* s0 = src + p * srcPitch;
    int32_t m = 0;
    int64_t u = 0;
    // Most of a title's plane is empty: a stretch of zeros leaves m and u at 0, and bytes
    // next to each other are tested a word at a time.
    const bool empty = srcPitch == 1 && AllZero(reverse ? s0 - (len - 1) : s0, len);
    for (int64_t i = 0; i < len && !empty; ++i) {
      int32_t v = s0[i * step];
      if (v > m) {
        m = v;
        u = i;
        if (m == 255) break;  // nothing can move the first maximum any more
      }
    }
    if (kWrite && u >= 2) {
      Flicker f = noise.alongIsX ? SampleFlicker(noise.along, noise.cross, noise.z, u)
                                 : SampleFlicker(noise.cross, noise.along, noise.z, u);
      const double start = s0[0];
      const double peak = m;
      double weight = f.weight;
      uint8_t* d0 = dst + p * kPixel;
      for (int64_t i = u - 1; i >= 1; --i) {
        int32_t value = static_cast<int32_t>((1.0 - weight) * start + weight * peak);
        if (value > s0[i * step]) d0[i * dstStep] = static_cast<uint8_t>(value);
        weight -= f.step;
        if (weight < 0) break;
      }
    }
    if (u > 0 || m > 0) len = u + 1;
    if (len == 0) continue;
    if (reverse) {
      p -= len;
      noise.along = noise.along - static_cast<double>(len) * noise.inverse;
    } else {
      p += len;
      noise.along = noise.along + static_cast<double>(len) * noise.inverse;
    }
  }
}

// The plain line-by-line sweeps: the reference for the fast ones below.
template <int kPixel>
void SweepRowsPlain(const ImageBuffer& src, const ImageBuffer& dst, bool reverse, int64_t reach,
                    double z, double invH, double invW, ProgressMeter* meter) {
  LineProgress progress(meter, src.height);
  const size_t rowBytes = static_cast<size_t>(src.width) * kPixel;
  const int32_t plane = kPixel == 4 ? 3 : 0;
  // ny advances by invW per row: the sum, not a product, is what every row sees.
  double ny = 0.0;
  for (int32_t y = 0; y < src.height; ++y) {
    progress.BeforeLine(y);
    const uint8_t* s = RowAt(src, y);
    uint8_t* d = RowAt(dst, y);
    std::memcpy(d, s, rowBytes);
    SweepLine<kPixel>(s + plane, kPixel, d + plane, src.width, reverse, reach,
                      LineNoise{reverse ? src.width * invH : 0.0, ny, invH, true, z});
    ny = ny + invW;
  }
}

// Each column is gathered into `column`, copied to `built`, swept, and `built` scattered back.
template <int kPixel>
void SweepColumnsPlain(const ImageBuffer& src, const ImageBuffer& dst, uint8_t* column,
                       uint8_t* built, bool reverse, int64_t reach, double z, double invH,
                       double invW, ProgressMeter* meter) {
  LineProgress progress(meter, src.width);
  const int32_t height = src.height;
  const int32_t plane = kPixel == 4 ? 3 : 0;
  double nx = 0.0;
  for (int32_t x = 0; x < src.width; ++x) {
    progress.BeforeLine(x);
    const uint8_t* s = PixelAt(src, x, 0);
    for (int32_t y = 0; y < height; ++y, s += src.stride) {
      std::memcpy(column + static_cast<size_t>(y) * kPixel, s, kPixel);
    }
    std::memcpy(built, column, static_cast<size_t>(height) * kPixel);
    LineNoise noise{reverse ? height * invW : 0.0, nx, invW, false, z};
    SweepLine<kPixel>(column + plane, kPixel, built + plane, height, reverse, reach, noise);
    uint8_t* d = PixelAt(dst, x, 0);
    for (int32_t y = 0; y < height; ++y, d += dst.stride) {
      std::memcpy(d, built + static_cast<size_t>(y) * kPixel, kPixel);
    }
    nx = nx + invH;
  }
}

// ---- the fast straight sweeps ----
//
// A line is read in sweep order: byte q at s[q * kStep], kStep negative for a reverse sweep and
// kPixel apart for the plane of 32-bit rows. The draws depend on the source alone, so a line's
// draws can be taken without its writes, and its writes redone anywhere from the state its
// draws began with.

// The first maximum of a stretch: the value, and where it is.
struct Peak {
  int32_t value;
  int64_t at;
};

inline uint64_t Word(const uint8_t* bytes) {
  uint64_t w;
  std::memcpy(&w, bytes, sizeof w);
  return w;
}

// n >= 1 bytes. The first 255 ends the search: nothing after it can be first.
template <int kStep>
inline Peak FirstPeak(const uint8_t* s, int64_t n) {
  Peak peak{s[0], 0};
  if (peak.value == 255) return peak;
  int64_t i = 1;
  // A block's maximum in one go (the compiler's vector compares); only a block that beats the
  // peak so far is looked into.
  for (; i + 32 <= n; i += 32) {
    uint8_t top = 0;
    for (int64_t j = 0; j < 32; ++j) top = std::max(top, s[(i + j) * kStep]);
    if (top > peak.value) {
      int64_t at = i;
      while (s[at * kStep] != top) ++at;
      peak = {top, at};
      if (top == 255) return peak;
    }
  }
  for (; i < n; ++i) {
    const int32_t v = s[i * kStep];
    if (v > peak.value) {
      peak = {v, i};
      if (v == 255) break;
    }
  }
  return peak;
}

// Where a line's non-zero bytes lie, in sweep order: a stretch outside [lo, hi) finds nothing
// and is not read. lo == hi == 0 for an empty line.
struct Extent {
  int64_t lo, hi;
};

// Element q of the line is byte s[q * kStep]; for |kStep| == 1, elements q .. q + 7 are one word.
template <int kStep>
inline const uint8_t* WordOf(const uint8_t* s, int64_t q) {
  return kStep > 0 ? s + q : s - q - 7;
}

template <int kStep>
Extent NonZeroExtent(const uint8_t* s, int64_t n) {
  constexpr bool kWords = kStep == 1 || kStep == -1;
  int64_t lo = 0;
  if (kWords) {
    while (lo + 8 <= n && Word(WordOf<kStep>(s, lo)) == 0) lo += 8;
  }
  while (lo < n && s[lo * kStep] == 0) ++lo;
  if (lo == n) return {0, 0};
  int64_t hi = n;
  if (kWords) {
    while (hi - 8 > lo && Word(WordOf<kStep>(s, hi - 8)) == 0) hi -= 8;
  }
  while (s[(hi - 1) * kStep] == 0) --hi;
  return {lo, hi};
}

// Eight rows of eight bytes (as little-endian words) become eight columns: word c then holds
// byte c of every row, row 0 first.
inline void Transpose8x8(uint64_t w[8]) {
  for (int i = 0; i < 8; i += 2) {
    const uint64_t t = ((w[i] >> 8) ^ w[i + 1]) & 0x00FF00FF00FF00FFull;
    w[i + 1] ^= t;
    w[i] ^= t << 8;
  }
  for (int i : {0, 1, 4, 5}) {
    const uint64_t t = ((w[i] >> 16) ^ w[i + 2]) & 0x0000FFFF0000FFFFull;
    w[i + 2] ^= t;
    w[i] ^= t << 16;
  }
  for (int i = 0; i < 4; ++i) {
    const uint64_t t = ((w[i] >> 32) ^ w[i + 4]) & 0x00000000FFFFFFFFull;
    w[i + 4] ^= t;
    w[i] ^= t << 32;
  }
}

inline uint64_t ByteSwap(uint64_t w) { return __builtin_bswap64(w); }

// How many of the n >= 1 elements from s on are 255.
template <int kStep>
inline int64_t FullRun(const uint8_t* s, int64_t n) {
  int64_t run = 0;
  if (kStep == 1 || kStep == -1) {
    while (run + 8 <= n && Word(WordOf<kStep>(s, run)) == ~uint64_t{0}) run += 8;
  }
  while (run < n && s[run * kStep] == 255) ++run;
  return run;
}

// The generator eight draws on at once: state k + 1 is kJump[k].first * state + .second.
constexpr std::pair<uint32_t, uint32_t> JumpOf(int n) {
  uint32_t a = 1, c = 0;
  for (int k = 0; k < n; ++k) {
    a = a * 214013u;
    c = c * 214013u + 2531011u;
  }
  return {a, c};
}
constexpr std::pair<uint32_t, uint32_t> kJump[8] = {JumpOf(1), JumpOf(2), JumpOf(3), JumpOf(4),
                                                   JumpOf(5), JumpOf(6), JumpOf(7), JumpOf(8)};

// Takes draws until `moves` of them have drawn a length of one or more; returns the state
// after the last. Such a draw is r * reach >= 2^15, that is r >= `least` = ceil(2^15 / reach);
// the rare other kind only costs a draw. Eight draws at a time, from states computed side by
// side, unless one of them is short.
inline uint32_t TakeMoves(uint32_t state, int64_t moves, int64_t reach, uint32_t least) {
  const uint32_t leastBits = least << 16;  // r < least, read off the state's bits 16..30
  while (moves >= 8) {
    bool shortDraw = false;
    for (int k = 0; k < 8; ++k) {
      const uint32_t next = kJump[k].first * state + kJump[k].second;
      shortDraw |= (next & 0x7FFF0000u) < leastBits;
    }
    if (!shortDraw) {
      state = kJump[7].first * state + kJump[7].second;
      moves -= 8;
      continue;
    }
    for (int k = 0; k < 8; ++k) {
      if (((static_cast<int64_t>(NextRandomFrom(&state)) * reach) >> 15) != 0) --moves;
    }
  }
  while (moves > 0) {
    if (((static_cast<int64_t>(NextRandomFrom(&state)) * reach) >> 15) != 0) --moves;
  }
  return state;
}

// One line in sweep order from `state`; returns the state after its draws. With kWrite the
// tongues go to d[q * dstStep], which already holds the source, and `noise` follows the sweep.
template <int kStep, bool kWrite>
uint32_t SweepLane(const uint8_t* s, int64_t length, Extent extent, int64_t reach, uint32_t state,
                   uint8_t* d, ptrdiff_t dstStep, LineNoise noise, bool reverse) {
  const uint32_t least = static_cast<uint32_t>(std::min<int64_t>((32768 + reach - 1) / reach, 32768));
  int64_t q = 0;
  while (q < length) {
    if (s[q * kStep] == 255) {
      // A stretch that starts on 255 ends there whatever its length and writes nothing, so
      // each draw of one or more moves one pixel on: a run of them needs the generator alone
      // (and the noise coordinate its steps).
      int64_t run = FullRun<kStep>(s + q * kStep, length - q);
      q += run;
      if (!kWrite) {
        state = TakeMoves(state, run, reach, least);
        continue;
      }
      const double step = static_cast<double>(1) * noise.inverse;
      while (run > 0) {
        if (((static_cast<int64_t>(NextRandomFrom(&state)) * reach) >> 15) != 0) {
          --run;
          noise.along = reverse ? noise.along - step : noise.along + step;
        }
      }
      continue;
    }
    int64_t len = (static_cast<int64_t>(NextRandomFrom(&state)) * reach) >> 15;
    if (q + len > length) len = length - q;
    if (len == 0) continue;
    Peak peak{0, 0};
    if (q < extent.hi && q + len > extent.lo) {
      const int64_t b = std::max(q, extent.lo);
      peak = FirstPeak<kStep>(s + b * kStep, std::min(q + len, extent.hi) - b);
      if (peak.value > 0) peak.at += b - q;
    }
    if (kWrite && peak.value > 0 && peak.at >= 2) {
      const int64_t u = peak.at;
      Flicker f = noise.alongIsX
                      ? SampleFlicker(noise.depth, noise.along, noise.cross, noise.z, u)
                      : SampleFlicker(noise.depth, noise.cross, noise.along, noise.z, u);
      const uint8_t* s0 = s + q * kStep;
      const double start = s0[0];
      const double top = peak.value;
      double weight = f.weight;
      uint8_t* d0 = d + q * dstStep;
      for (int64_t i = u - 1; i >= 1; --i) {
        int32_t value = static_cast<int32_t>((1.0 - weight) * start + weight * top);
        if (value > s0[i * kStep]) d0[i * dstStep] = static_cast<uint8_t>(value);
        weight -= f.step;
        if (weight < 0) break;
      }
    }
    if (peak.value > 0) len = peak.at + 1;
    q += len;
    if (kWrite) {
      noise.along = reverse ? noise.along - static_cast<double>(len) * noise.inverse
                            : noise.along + static_cast<double>(len) * noise.inverse;
    }
  }
  return state;
}

// What the draws pass leaves for a line's writes.
struct LaneRecord {
  uint32_t start;  // the generator's state where the line's draws begin
  double cross;    // the line's fixed noise coordinate
  Extent extent;
};

constexpr int32_t kMaxBatch = 256;

// Lines per batch: enough batches for the draws pass to overlap the writes, few enough that
// a batch is worth waking the workers for.
int32_t BatchOf(int32_t lines) { return std::clamp((lines + 15) / 16, 32, kMaxBatch); }

// Three batches are in flight: while the workers write batch k's lines and prepare batch k+2's
// (`prepare(first, begin, end, records, ring)` fills records[line - first].extent and ring
// `ring` of any lane buffer), one of them takes batch k+1's draws (`skip(line, ring, record,
// state)`, returning the state after them). `work(line, ring, record)` writes a line. The
// draws are taken in line order by one thread at a time, so the frame consumes exactly those of
// the line-by-line sweep; `cross` is the sum of `crossStep` over the lines before, added one by
// one as there. `finish(first, count, piece, ring)` takes piece `piece` of `finishPieces` of
// what a written batch leaves to do, in the job after its writes.
template <typename Prepare, typename Skip, typename Work, typename Finish>
void SweepLanesPipelined(int32_t lines, int32_t batch, int32_t preparePiece, double crossStep,
                         LaneRecord* records, Prepare prepare, Skip skip, Work work,
                         int64_t finishPieces, Finish finish) {
  const int32_t batches = (lines + batch - 1) / batch;
  const int64_t workPiece = std::max<int64_t>(1, batch / (4 * static_cast<int64_t>(ThreadCount())));
  auto count = [&](int32_t k) { return std::min(batch, lines - k * batch); };
  auto recordsOf = [&](int32_t k) { return records + static_cast<ptrdiff_t>(k % 3) * batch; };
  auto pieces = [&](int32_t k, int64_t piece) {
    return k < 0 || k >= batches ? 0 : (count(k) + piece - 1) / piece;
  };
  uint32_t state = RandomState();
  double cross = 0.0;
  auto runSkip = [&](int32_t k) {
    LaneRecord* r = recordsOf(k);
    for (int32_t i = 0; i < count(k); ++i) {
      r[i].start = state;
      r[i].cross = cross;
      cross = cross + crossStep;
      state = skip(k * batch + i, k % 3, r[i], state);
    }
  };
  // One job: batch `s`'s draws first (so that they start at once), then the pieces of batch
  // `w`'s writes, of batch `p`'s preparation and of batch `f`'s finish.
  auto runJob = [&](int32_t s, int32_t w, int32_t p, int32_t f) {
    const int64_t skips = s >= 0 && s < batches ? 1 : 0;
    const int64_t writes = pieces(w, workPiece);
    const int64_t preps = pieces(p, preparePiece);
    const int64_t finishes = f >= 0 && f < batches ? finishPieces : 0;
    const int64_t all = skips + writes + preps + finishes;
    ParallelChunks(all, 1, kMaxThreads, [&](int64_t b, int64_t e, int32_t) {
      for (int64_t i = b; i < e; ++i) {
        if (i < skips) {
          runSkip(s);
        } else if (i < skips + writes) {
          const int32_t first = w * batch + static_cast<int32_t>((i - skips) * workPiece);
          const int32_t last = std::min<int32_t>(first + static_cast<int32_t>(workPiece),
                                                 w * batch + count(w));
          for (int32_t line = first; line < last; ++line) {
            work(line, w % 3, recordsOf(w)[line - w * batch]);
          }
        } else if (i < skips + writes + preps) {
          const int32_t first =
              p * batch + static_cast<int32_t>((i - skips - writes) * preparePiece);
          const int32_t last = std::min<int32_t>(first + static_cast<int32_t>(preparePiece),
                                                 p * batch + count(p));
          prepare(p * batch, first, last, recordsOf(p), p % 3);
        } else {
          finish(f * batch, count(f), i - skips - writes - preps, f % 3);
        }
      }
    });
  };
  runJob(-1, -1, 0, -1);
  runJob(0, -1, 1, -1);
  for (int32_t k = 0; k < batches; ++k) runJob(k + 1, k, k + 2, k - 1);
  runJob(-1, -1, -1, batches - 1);
  SeedRandom(state);
}

template <int kPixel, int kStep>
void SweepRowsFast(const ImageBuffer& src, const ImageBuffer& dst, int64_t reach, double z,
                   const TurbulenceDepth* depth, double invH, double invW, ProgressMeter* meter) {
  constexpr bool kReverse = kStep < 0;
  const int32_t width = src.width;
  const size_t rowBytes = static_cast<size_t>(width) * kPixel;
  // Sweep index 0 is the row's first pixel, or its last for a reverse sweep.
  const ptrdiff_t first = (kPixel == 4 ? 3 : 0) + (kReverse ? (width - 1) * kPixel : 0);
  auto noise = [&](double ny) {
    return LineNoise{kReverse ? width * invH : 0.0, ny, invH, true, z, depth};
  };
  auto write = [&](int32_t y, uint32_t state, double ny, Extent extent) {
    std::memcpy(RowAt(dst, y), RowAt(src, y), rowBytes);
    return SweepLane<kStep, true>(RowAt(src, y) + first, width, extent, reach, state,
                                  RowAt(dst, y) + first, kStep, noise(ny), kReverse);
  };
  LineProgress progress(meter, src.height);
  if (ThreadCount() == 1) {
    uint32_t state = RandomState();
    double ny = 0.0;
    for (int32_t y = 0; y < src.height; ++y) {
      progress.BeforeLine(y);
      state = write(y, state, ny, NonZeroExtent<kStep>(RowAt(src, y) + first, width));
      ny = ny + invW;
    }
    SeedRandom(state);
    return;
  }
  for (int32_t y = 0; y < src.height; ++y) progress.BeforeLine(y);
  LaneRecord records[3 * kMaxBatch];
  SweepLanesPipelined(
      src.height, BatchOf(src.height), 16, invW, records,
      [&](int32_t batchFirst, int32_t begin, int32_t end, LaneRecord* r, int32_t) {
        for (int32_t y = begin; y < end; ++y) {
          r[y - batchFirst].extent = NonZeroExtent<kStep>(RowAt(src, y) + first, width);
        }
      },
      [&](int32_t y, int32_t, const LaneRecord& r, uint32_t state) {
        return SweepLane<kStep, false>(RowAt(src, y) + first, width, r.extent, reach, state,
                                       nullptr, 0, LineNoise{}, kReverse);
      },
      [&](int32_t y, int32_t, const LaneRecord& r) { write(y, r.start, r.cross, r.extent); }, 0,
      [](int32_t, int32_t, int64_t, int32_t) {});
}

// Columns are gathered, a batch at a time, into lanes of plane bytes in sweep order (64
// columns per piece, a cache line of a plane's row, walking down the rows); the tongues go
// straight into the destination, which gets the columns' pixels in the same pass.
constexpr int32_t kSoloBatch = 64;
constexpr int32_t kGatherPiece = 64;

size_t LaneStride(int32_t height) { return (static_cast<size_t>(height) + 63) & ~size_t{63}; }

// Lane bytes the columns need: one batch with one thread, three in flight with more.
size_t ColumnLaneBytes(const ImageBuffer& src, int32_t threads) {
  const int32_t lanes = threads > 1 ? 3 * BatchOf(src.width) : std::min(kSoloBatch, src.width);
  return static_cast<size_t>(lanes) * LaneStride(src.height);
}

template <int kPixel, bool kReverse>
void SweepColumnsFast(const ImageBuffer& src, const ImageBuffer& dst, uint8_t* lanes,
                      uint8_t* built, LaneRecord* records, int64_t reach, double z,
                      const TurbulenceDepth* depth, double invH, double invW,
                      ProgressMeter* meter) {
  constexpr int32_t kPlane = kPixel == 4 ? 3 : 0;
  const int32_t width = src.width;
  const int32_t height = src.height;
  const size_t stride = LaneStride(height);
  const bool solo = ThreadCount() == 1;
  const int32_t batch = solo ? std::min(kSoloBatch, width) : BatchOf(width);
  auto laneOf = [&](int32_t x, int32_t batchFirst, int32_t ring) {
    return lanes + (static_cast<size_t>(ring) * batch + (x - batchFirst)) * stride;
  };
  // Also copies the columns' pixels to the destination while they are at hand, unless the
  // built lanes will bring the whole of them (8-bit planes with threads).
  const bool copyPixels = solo || kPixel != 1;
  auto prepare = [&](int32_t batchFirst, int32_t begin, int32_t end, LaneRecord* r,
                     int32_t ring) {
    uint8_t* base = laneOf(begin, batchFirst, ring);
    const int32_t n = end - begin;
    const size_t pieceBytes = static_cast<size_t>(n) * kPixel;
    int32_t y = 0;
    if (kPixel == 1 && n % 8 == 0) {
      for (; y + 8 <= height; y += 8) {
        const size_t at = kReverse ? height - 8 - y : y;
        for (int32_t r8 = 0; r8 < 8 && copyPixels; ++r8) {
          std::memcpy(PixelAt(dst, begin, y + r8), PixelAt(src, begin, y + r8), pieceBytes);
        }
        for (int32_t i = 0; i < n; i += 8) {
          uint64_t block[8];
          for (int32_t r8 = 0; r8 < 8; ++r8) block[r8] = Word(PixelAt(src, begin + i, y + r8));
          Transpose8x8(block);
          for (int32_t c = 0; c < 8; ++c) {
            const uint64_t w = kReverse ? ByteSwap(block[c]) : block[c];
            std::memcpy(base + (i + c) * stride + at, &w, sizeof w);
          }
        }
      }
    }
    for (; y < height; ++y) {
      const uint8_t* s = PixelAt(src, begin, y);
      if (copyPixels) std::memcpy(PixelAt(dst, begin, y), s, pieceBytes);
      uint8_t* l = base + (kReverse ? height - 1 - y : y);
      for (int32_t i = 0; i < n; ++i) l[i * stride] = s[i * kPixel + kPlane];
    }
    for (int32_t x = begin; x < end; ++x) {
      r[x - batchFirst].extent = NonZeroExtent<1>(laneOf(x, batchFirst, ring), height);
    }
  };
  const ptrdiff_t dstStep = kReverse ? -static_cast<ptrdiff_t>(dst.stride) : dst.stride;
  auto write = [&](int32_t x, const uint8_t* lane, uint32_t state, double nx, Extent extent) {
    uint8_t* d = PixelAt(dst, x, kReverse ? height - 1 : 0) + kPlane;
    LineNoise noise{kReverse ? height * invW : 0.0, nx, invW, false, z, depth};
    return SweepLane<1, true>(lane, height, extent, reach, state, d, dstStep, noise, kReverse);
  };

  LineProgress progress(meter, width);
  if (solo) {
    uint32_t state = RandomState();
    double nx = 0.0;
    for (int32_t first = 0; first < width; first += batch) {
      const int32_t end = std::min(width, first + batch);
      prepare(first, first, end, records, 0);
      for (int32_t x = first; x < end; ++x) {
        progress.BeforeLine(x);
        state = write(x, laneOf(x, first, 0), state, nx, records[x - first].extent);
        nx = nx + invH;
      }
    }
    SeedRandom(state);
    return;
  }
  for (int32_t x = 0; x < width; ++x) progress.BeforeLine(x);
  // With threads the tongues go to built lanes, laid out as the lanes, which go back by rows
  // in the next job: threads writing neighbouring columns would share every cache line.
  auto builtOf = [&](int32_t x, int32_t batchFirst, int32_t ring) {
    return built + (laneOf(x, batchFirst, ring) - lanes);
  };
  constexpr int32_t kScatterRows = 64;
  auto scatter = [&](int32_t batchFirst, int32_t count, int64_t piece, int32_t ring) {
    const int32_t y0 = static_cast<int32_t>(piece) * kScatterRows;
    const int32_t y1 = std::min(height, y0 + kScatterRows);
    const uint8_t* base = builtOf(batchFirst, batchFirst, ring);
    int32_t y = y0;
    if (kPixel == 1 && count % 8 == 0) {
      for (; y + 8 <= y1; y += 8) {
        const size_t at = kReverse ? height - 8 - y : y;
        for (int32_t i = 0; i < count; i += 8) {
          uint64_t block[8];
          for (int32_t c = 0; c < 8; ++c) {
            const uint64_t w = Word(base + (i + c) * stride + at);
            block[c] = kReverse ? ByteSwap(w) : w;
          }
          Transpose8x8(block);
          for (int32_t r8 = 0; r8 < 8; ++r8) {
            std::memcpy(PixelAt(dst, batchFirst + i, y + r8), &block[r8], sizeof block[r8]);
          }
        }
      }
    }
    for (; y < y1; ++y) {
      uint8_t* d = PixelAt(dst, batchFirst, y) + kPlane;
      const uint8_t* l = base + (kReverse ? height - 1 - y : y);
      for (int32_t i = 0; i < count; ++i) d[i * kPixel] = l[i * stride];
    }
  };
  SweepLanesPipelined(
      width, batch, kGatherPiece, invH, records, prepare,
      [&](int32_t x, int32_t ring, const LaneRecord& r, uint32_t state) {
        return SweepLane<1, false>(laneOf(x, x - (x % batch), ring), height, r.extent, reach,
                                   state, nullptr, 0, LineNoise{}, kReverse);
      },
      [&](int32_t x, int32_t ring, const LaneRecord& r) {
        const uint8_t* lane = laneOf(x, x - (x % batch), ring);
        uint8_t* out = builtOf(x, x - (x % batch), ring);
        std::memcpy(out, lane, static_cast<size_t>(height));
        LineNoise noise{kReverse ? height * invW : 0.0, r.cross, invW, false, z, depth};
        SweepLane<1, true>(lane, height, r.extent, reach, r.start, out, 1, noise, kReverse);
      },
      (height + kScatterRows - 1) / kScatterRows, scatter);
}

struct Stroke {
  const int32_t* points;     // (column, row) offsets
  const ptrdiff_t* offsets;  // byte offset of each point in the source
  int64_t stored;            // points kept: only max(width, height) + 1 can be reached
  int64_t count;             // the full point count n, which scales the draw
};

// Tongues of an oblique sweep whose flicker and writes are left to the workers. The sweep
// itself (draws, maxima, visited flags) stays in order on the calling thread; a tongue only
// writes the points of its stroke that were unvisited when it was drawn, and it marks them
// visited, so no two tongues ever write the same pixel and they can run in any order. A
// tongue's writes only read and write pixels that it alone owns, and the sweep reads only the
// source and the flags, so the writes run while the sweep goes on.
struct Tongue {
  int32_t x, y;                  // the stroke's first pixel
  int32_t u, peak;               // the maximum's position along the stroke and its value
  int32_t start;                 // the first pixel's value
  int32_t firstOpen, openCount;  // its unvisited points in `open`, descending
  double nx, ny;
};

// The batch the sweep is filling.
struct TongueQueue {
  Tongue* tongues;
  int32_t* open;
  int32_t capacity;      // tongues
  int64_t openCapacity;  // at least the stroke's length
  int32_t count = 0;
  int64_t openCount = 0;
  int32_t current = 0;  // its index in the ring
};

// A ring of batches: the sweep fills one and hands it over, and whichever thread takes a
// handed batch (a worker, or the sweep's own thread when it has to wait for a free one)
// writes it whole.
constexpr int32_t kTongueBatches = 8;
constexpr int32_t kBatchTongues = 512;
constexpr int64_t kBatchOpen = 8192;

struct TongueBatch {
  enum : int32_t { kFilling, kHanded, kWriting };
  Tongue* tongues = nullptr;
  int32_t* open = nullptr;
  int32_t count = 0;
  int64_t openCount = 0;
  std::atomic<int32_t> state{kFilling};
};

inline void PauseBriefly(int32_t round) {
#if defined(__x86_64__) || defined(__i386__)
  if (round < 64) {
    __builtin_ia32_pause();
    return;
  }
#endif
  (void)round;
  std::this_thread::yield();
}

inline SIZE_T TongueRingBytes(int64_t openCapacity) {
  return kTongueBatches *
         (sizeof(Tongue) * kBatchTongues + sizeof(int32_t) * static_cast<SIZE_T>(openCapacity));
}

template <int kPixel>
class TongueRing {
 public:
  TongueRing(const ImageBuffer& dst, const Stroke& stroke, double z, const TurbulenceDepth* depth,
             uint8_t* storage, int64_t openCapacity)
      : dst_(dst), stroke_(stroke), z_(z), depth_(depth) {
    for (TongueBatch& b : batches_) {
      b.tongues = reinterpret_cast<Tongue*>(storage);
      b.open = reinterpret_cast<int32_t*>(b.tongues + kBatchTongues);
      storage += sizeof(Tongue) * kBatchTongues + sizeof(int32_t) * openCapacity;
    }
  }

  void Begin(TongueQueue* queue, int64_t openCapacity) {
    queue->tongues = batches_[0].tongues;
    queue->open = batches_[0].open;
    queue->capacity = kBatchTongues;
    queue->openCapacity = openCapacity;
  }

  // The sweep's thread: hands the filled batch over and takes the next free one.
  void HandOver(TongueQueue* queue) {
    Hand(queue);
    const int32_t next = (queue->current + 1) % kTongueBatches;
    TongueBatch& b = batches_[next];
    for (int32_t round = 0; b.state.load(std::memory_order_acquire) != TongueBatch::kFilling;) {
      if (!WriteOne()) PauseBriefly(round++);
    }
    queue->current = next;
    queue->tongues = b.tongues;
    queue->open = b.open;
    queue->count = 0;
    queue->openCount = 0;
  }

  // The sweep's thread, at the end: every tongue written when this returns.
  void Finish(TongueQueue* queue) {
    Hand(queue);
    swept_.store(true, std::memory_order_release);
    while (WriteOne()) {
    }
    for (TongueBatch& b : batches_) {
      for (int32_t round = 0; b.state.load(std::memory_order_acquire) != TongueBatch::kFilling;) {
        PauseBriefly(round++);
      }
    }
  }

  // A worker: writes handed batches until the sweep has ended and none is left.
  void Help() {
    for (int32_t round = 0;;) {
      if (WriteOne()) {
        round = 0;
        continue;
      }
      if (swept_.load(std::memory_order_acquire)) {
        if (!WriteOne()) return;
        continue;
      }
      PauseBriefly(round++);
    }
  }

 private:
  void Hand(TongueQueue* queue) {
    TongueBatch& b = batches_[queue->current];
    b.count = queue->count;
    b.openCount = queue->openCount;
    b.state.store(TongueBatch::kHanded, std::memory_order_release);
  }

  bool WriteOne() {
    for (TongueBatch& b : batches_) {
      int32_t handed = TongueBatch::kHanded;
      if (b.state.load(std::memory_order_relaxed) != handed ||
          !b.state.compare_exchange_strong(handed, TongueBatch::kWriting,
                                           std::memory_order_acquire)) {
        continue;
      }
      Write(b);
      b.count = 0;
      b.openCount = 0;
      b.state.store(TongueBatch::kFilling, std::memory_order_release);
      return true;
    }
    return false;
  }

  void Write(const TongueBatch& b) const {
    const int32_t plane = kPixel == 4 ? 3 : 0;
    const int32_t* pts = stroke_.points;
    for (int32_t t = 0; t < b.count; ++t) {
      const Tongue& tongue = b.tongues[t];
      const Flicker f = SampleFlicker(depth_, tongue.nx, tongue.ny, z_, tongue.u);
      const double start = tongue.start;
      const double peak = tongue.peak;
      double weight = f.weight;
      const int32_t* open = b.open + tongue.firstOpen;
      const int32_t* openEnd = open + tongue.openCount;
      for (int64_t k = tongue.u - 1; k >= 1; --k) {
        if (open != openEnd && *open == k) {
          ++open;
          const int64_t qx = tongue.x + static_cast<int64_t>(pts[2 * k]);
          const int64_t qy = tongue.y + static_cast<int64_t>(pts[2 * k + 1]);
          int32_t value = static_cast<int32_t>((1.0 - weight) * start + weight * peak);
          uint8_t* d = RowAt(dst_, static_cast<int32_t>(qy)) + qx * kPixel + plane;
          if (value > *d) *d = static_cast<uint8_t>(value);
        }
        weight -= f.step;
        if (weight < 0) break;
      }
    }
  }

  const ImageBuffer& dst_;
  const Stroke& stroke_;
  const double z_;
  const TurbulenceDepth* depth_;
  TongueBatch batches_[kTongueBatches];
  std::atomic<bool> swept_{false};
};

template <int kPixel>
void SweepOblique(const ImageBuffer& src, const ImageBuffer& dst, const Stroke& stroke,
                  uint8_t* mask, int32_t window, bool downward, bool rightToLeft, double z,
                  double invH, double invW, ProgressMeter* meter) {
  const int32_t width = src.width;
  const int32_t height = src.height;
  const int32_t plane = kPixel == 4 ? 3 : 0;
  const size_t rowBytes = static_cast<size_t>(width) * kPixel;
  const int32_t* pts = stroke.points;

  // Visited flags of image row r live in ring row r mod window.
  auto flagsOf = [&](int64_t row) { return mask + (row % window) * width; };
  auto rowAt = [&](int32_t line) { return downward ? line : height - 1 - line; };
  auto load = [&](int32_t row) {
    std::memcpy(RowAt(dst, row), RowAt(src, row), rowBytes);
    std::memset(flagsOf(row), 0, width);
  };

  for (int32_t i = 0; i + 1 < window; ++i) load(rowAt(i));

  LineProgress progress(meter, height);
  int64_t limitK = stroke.stored - 1;
  double ny = downward ? 0.0 : height * invW;
  for (int32_t line = 0; line < height; ++line) {
    const int32_t y = rowAt(line);
    progress.BeforeLine(line);
    if (line + window - 1 < height) load(rowAt(line + window - 1));

    // Stroke rows are monotonic, so the last point inside the image only moves back.
    const int64_t rowRoom = downward ? height - 1 - y : y;
    while (limitK >= 1 && std::abs(static_cast<int64_t>(pts[2 * limitK + 1])) > rowRoom) {
      --limitK;
    }

    const uint8_t* srcRow = RowAt(src, y) + plane;
    const uint8_t* startFlags = flagsOf(y);
    const int64_t ringBase = y % window;
    double nx = rightToLeft ? width * invH : 0.0;
    for (int32_t j = 0; j < width; ++j) {
      const int32_t x = rightToLeft ? width - 1 - j : j;
      if (startFlags[x] == 0) {
        int64_t len = DrawLength(stroke.count);
        if (len > limitK) len = limitK;
        const uint8_t* s0 = srcRow + static_cast<ptrdiff_t>(x) * kPixel;
        int32_t m = s0[0];
        int64_t u = 0;
        int64_t looked = 1;
        // Once m is 255 nothing can move the first maximum, and `looked` only matters for an
        // all-zero stroke.
        for (int64_t k = 1; k < len && m < 255; ++k) {
          const int64_t col = x + static_cast<int64_t>(pts[2 * k]);
          if (col < 0 || col >= width) break;
          looked = k + 1;
          const int32_t v = s0[stroke.offsets[k]];
          if (v > m) {
            m = v;
            u = k;
          }
        }
        auto ringRow = [&](int64_t k) {
          int64_t r = ringBase + pts[2 * k + 1];
          if (r >= window) r -= window;
          if (r < 0) r += window;
          return mask + r * width;
        };
        if (u >= 2) {
          Flicker f = SampleFlicker(nx, ny, z, u);
          const double start = s0[0];
          const double peak = m;
          double weight = f.weight;
          for (int64_t k = u - 1; k >= 1; --k) {
            const int64_t qx = x + static_cast<int64_t>(pts[2 * k]);
            const int64_t qy = y + static_cast<int64_t>(pts[2 * k + 1]);
            if (ringRow(k)[qx] == 0) {
              int32_t value = static_cast<int32_t>((1.0 - weight) * start + weight * peak);
              uint8_t* d = RowAt(dst, static_cast<int32_t>(qy)) + qx * kPixel + plane;
              if (value > *d) *d = static_cast<uint8_t>(value);
            }
            weight -= f.step;
            if (weight < 0) break;
          }
        }
        const int64_t marked = (u > 0 || m > 0) ? u + 1 : looked;
        for (int64_t k = 0; k < marked; ++k) ringRow(k)[x + static_cast<int64_t>(pts[2 * k])] = 1;
      }
      nx = rightToLeft ? nx - invH : nx + invH;
    }
    ny = downward ? ny + invW : ny - invW;
  }
}

// What the fast oblique sweep looks up instead of working out per point or per pixel.
struct ObliqueTables {
  uint64_t* flags;            // a visited bit per pixel of the whole image, row by row
  int64_t flagPitch;          // bits from one row's flags to the next: whole words
  const ptrdiff_t* flagSteps;  // each stroke point's offset among the flag bits
  const ptrdiff_t* dstSteps;   // and its byte offset in the destination
  const int32_t* inside;      // per column x: the first point whose column leaves the image
  const double* nx;           // the noise column of the j-th pixel of a row, summed as it goes
  const uint16_t* emptyReach;  // per tile: points that surely find nothing (see ClearReach)
  int32_t tilesAcross;
  bool jumps;  // whether searches look for empty tiles to jump over on their way
  const TurbulenceDepth* depth;
};

// Tiles of kTile x kTile pixels. A stroke's k-th point lies exactly k pixels from its first
// along the major axis, at most k along the other, and on the side of the first that the
// stroke heads for (sx, sy: +1 or -1) in both. So a pixel whose tile is d >= 1 tiles (in the
// larger of the two axes) from every tile on that side that holds a non-zero byte has nothing
// in its first (d - 1) * kTile + 1 points: the search starts there.
constexpr int32_t kTile = 8;

// Returns how many tiles let a search jump (a reach of two tiles or more).
template <int kPixel>
int64_t ClearReach(const ImageBuffer& src, int32_t sx, int32_t sy, uint16_t* reach,
                   int32_t across, int32_t down) {
  const int32_t plane = kPixel == 4 ? 3 : 0;
  // Occupied tiles get 0, the others a distance larger than any.
  ParallelRows(down, [&](int64_t t0, int64_t t1) {
    for (int32_t ty = static_cast<int32_t>(t0); ty < t1; ++ty) {
      uint16_t* row = reach + static_cast<size_t>(ty) * across;
      for (int32_t tx = 0; tx < across; ++tx) row[tx] = 0xFFFF;
      const int32_t yEnd = std::min(src.height, (ty + 1) * kTile);
      // Whole tiles of an 8-bit plane a word per row; the rest byte by byte.
      const int32_t wordTiles = kPixel == 1 && kTile == 8 ? src.width / kTile : 0;
      for (int32_t tx = 0; tx < wordTiles; ++tx) {
        uint64_t any = 0;
        for (int32_t y = ty * kTile; y < yEnd; ++y) any |= Word(RowAt(src, y) + tx * kTile);
        if (any != 0) row[tx] = 0;
      }
      for (int32_t y = ty * kTile; y < yEnd; ++y) {
        const uint8_t* s = RowAt(src, y) + plane;
        for (int32_t x = wordTiles * kTile; x < src.width; ++x) {
          if (s[static_cast<ptrdiff_t>(x) * kPixel] != 0) row[x / kTile] = 0;
        }
      }
    }
  });
  // One pass against the stroke's heading: each tile after its neighbours on that side.
  auto at = [&](int32_t tx, int32_t ty) { return reach[static_cast<size_t>(ty) * across + tx]; };
  int64_t jumpable = 0;
  for (int32_t j = 0; j < down; ++j) {
    const int32_t ty = sy > 0 ? down - 1 - j : j;
    for (int32_t i = 0; i < across; ++i) {
      const int32_t tx = sx > 0 ? across - 1 - i : i;
      uint16_t& v = reach[static_cast<size_t>(ty) * across + tx];
      if (v == 0) continue;
      const bool nextX = tx + sx >= 0 && tx + sx < across;
      const bool nextY = ty + sy >= 0 && ty + sy < down;
      uint16_t nearest = 0xFFFF;
      if (nextX) nearest = std::min(nearest, at(tx + sx, ty));
      if (nextY) nearest = std::min(nearest, at(tx, ty + sy));
      if (nextX && nextY) nearest = std::min(nearest, at(tx + sx, ty + sy));
      if (nearest != 0xFFFF) v = static_cast<uint16_t>(std::min(0xFFFE, nearest + 1));
      jumpable += v >= 2;
    }
  }
  return jumpable;
}

// The sweep of SweepOblique, with the same draws in the same order. A flag for every pixel
// gives each stroke point a fixed offset; a row's visited runs are passed a word at a time; the
// search stops at the image's side without testing each point; the noise column of a pixel is
// the same in every row and summed once.
template <int kPixel>
void SweepObliqueFast(const ImageBuffer& src, const ImageBuffer& dst, const Stroke& stroke,
                      const ObliqueTables& t, bool downward, bool rightToLeft, double z,
                      double invW, TongueRing<kPixel>* ring, TongueQueue* queue,
                      ProgressMeter* meter) {
  const int32_t width = src.width;
  const int32_t height = src.height;
  const int32_t plane = kPixel == 4 ? 3 : 0;
  const size_t rowBytes = static_cast<size_t>(width) * kPixel;
  const int32_t* pts = stroke.points;
  const ptrdiff_t* steps = t.flagSteps;

  ParallelRows(height, [&](int64_t y0, int64_t y1) {
    for (int32_t y = static_cast<int32_t>(y0); y < y1; ++y) {
      std::memcpy(RowAt(dst, y), RowAt(src, y), rowBytes);
    }
  });

  // By value: the sweep's byte stores could alias anything it reached through a reference.
  auto sweep = [=] {
    LineProgress progress(meter, height);
    uint32_t state = RandomState();
    int64_t limitK = stroke.stored - 1;
    double ny = downward ? 0.0 : height * invW;
    for (int32_t line = 0; line < height; ++line) {
      const int32_t y = downward ? line : height - 1 - line;
      progress.BeforeLine(line);
      const int64_t rowRoom = downward ? height - 1 - y : y;
      while (limitK >= 1 && std::abs(static_cast<int64_t>(pts[2 * limitK + 1])) > rowRoom) {
        --limitK;
      }
      const uint8_t* srcRow = RowAt(src, y) + plane;
      uint64_t* const flags = t.flags;
      const uint64_t* rowFlags = flags + (static_cast<int64_t>(y) * t.flagPitch >> 6);
      const int64_t rowBase = static_cast<int64_t>(y) * t.flagPitch;
      // Visited flags are bits: an eighth of the cache footprint of bytes, and one word
      // passes 64 visited starts.
      auto isSet = [flags](int64_t bit) { return (flags[bit >> 6] >> (bit & 63)) & 1; };
      auto set = [flags](int64_t bit) { flags[bit >> 6] |= uint64_t{1} << (bit & 63); };
      for (int32_t x = rightToLeft ? width - 1 : 0;; x += rightToLeft ? -1 : 1) {
        // The next start whose flag is clear, in sweep order.
        if (rightToLeft) {
          if (x < 0) break;
          uint64_t open = ~rowFlags[x >> 6] << (63 - (x & 63));
          while (open == 0) {
            x = (x & ~63) - 1;
            if (x < 0) break;
            open = ~rowFlags[x >> 6];
          }
          if (x < 0) break;
          x -= __builtin_clzll(open);
        } else {
          if (x >= width) break;
          uint64_t open = ~rowFlags[x >> 6] >> (x & 63);
          while (open == 0) {
            x = (x | 63) + 1;
            if (x >= width) break;
            open = ~rowFlags[x >> 6];
          }
          if (x >= width) break;
          x += __builtin_ctzll(open);
          if (x >= width) break;
        }
        const int32_t j = rightToLeft ? width - 1 - x : x;
        const int64_t f0 = rowBase + x;
        const uint8_t* s0 = srcRow + static_cast<ptrdiff_t>(x) * kPixel;
        if (*s0 == 255) {
          // A start on 255 is its own first maximum: it takes its draw and marks itself
          // alone. So a run of 255s takes a draw for each start still open in it, and ends
          // visited whole.
          const ptrdiff_t step = rightToLeft ? -kPixel : kPixel;
          const int32_t room = rightToLeft ? x + 1 : width - x;
          int32_t run = 1;
          if (kPixel == 1) {
            // Eight bytes at a time: ahead of x, or behind it for a leftward sweep.
            while (run + 8 <= room &&
                   Word(rightToLeft ? s0 - run - 7 : s0 + run) == ~uint64_t{0}) {
              run += 8;
            }
          }
          while (run < room && s0[run * step] == 255) ++run;
          const int32_t first = rightToLeft ? x - run + 1 : x;
          int64_t open = 0;
          for (int64_t b = rowBase + first, e = b + run; b < e;) {
            const int64_t n = std::min<int64_t>(64 - (b & 63), e - b);
            const uint64_t bits = (n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1) << (b & 63);
            open += __builtin_popcountll(~flags[b >> 6] & bits);
            flags[b >> 6] |= bits;
            b += n;
          }
          for (; open >= 8; open -= 8) state = kJump[7].first * state + kJump[7].second;
          for (; open > 0; --open) NextRandomFrom(&state);
          x = rightToLeft ? first : first + run - 1;
          continue;
        }
        int64_t len = (static_cast<int64_t>(NextRandomFrom(&state)) * stroke.count) >> 15;
        if (len > limitK) len = limitK;
        const int64_t end = std::min<int64_t>(len, t.inside[x]);
        int32_t m = s0[0];
        int64_t u = 0;
        const int64_t tiles =
            t.emptyReach[static_cast<size_t>(y / kTile) * t.tilesAcross + x / kTile];
        const int64_t clear = tiles == 0 ? 1 : (tiles - 1) * int64_t{kTile} + 1;
        for (int64_t k = clear; k < end && m < 255; ++k) {
          const int32_t v = s0[stroke.offsets[k]];
          if (v > m) {
            m = v;
            u = k;
          } else if (t.jumps && v == 0 && (k & (kTile - 1)) == 0) {
            // The rest of a stroke is a stroke too: from a point of an empty tile the tile's
            // reach is clear as well. A stroke leaving the shape crosses it in a few jumps.
            const int64_t qx = x + static_cast<int64_t>(pts[2 * k]);
            const int64_t qy = y + static_cast<int64_t>(pts[2 * k + 1]);
            const int64_t tilesAhead =
                t.emptyReach[static_cast<size_t>(qy / kTile) * t.tilesAcross + qx / kTile];
            if (tilesAhead > 1) k += (tilesAhead - 1) * int64_t{kTile};
          }
        }
        // A tongue marks the points 0 .. u as it looks at their flags (the points are
        // distinct, so no later look sees an earlier mark).
        if (u >= 2 && queue) {
          if (queue->count == queue->capacity || queue->openCount + u > queue->openCapacity) {
            ring->HandOver(queue);
          }
          Tongue& tongue = queue->tongues[queue->count++];
          tongue = Tongue{x, y,       static_cast<int32_t>(u),
                          m, s0[0],   static_cast<int32_t>(queue->openCount),
                          0, t.nx[j], ny};
          int32_t* open = queue->open;
          int64_t opened = queue->openCount;
          for (int64_t k = u - 1; k >= 1; --k) {
            const int64_t bit = f0 + steps[k];
            if (!isSet(bit)) {
              open[opened++] = static_cast<int32_t>(k);
              set(bit);
            }
          }
          tongue.openCount = static_cast<int32_t>(opened - tongue.firstOpen);
          queue->openCount = opened;
          set(f0);
          set(f0 + steps[u]);
        } else if (u >= 2) {
          Flicker f = SampleFlicker(t.depth, t.nx[j], ny, z, u);
          const double start = s0[0];
          const double peak = m;
          double weight = f.weight;
          uint8_t* const d0 = RowAt(dst, y) + static_cast<ptrdiff_t>(x) * kPixel + plane;
          int64_t k = u - 1;
          for (; k >= 1; --k) {
            const int64_t bit = f0 + steps[k];
            if (!isSet(bit)) {
              set(bit);
              int32_t value = static_cast<int32_t>((1.0 - weight) * start + weight * peak);
              uint8_t* d = d0 + t.dstSteps[k];
              if (value > *d) *d = static_cast<uint8_t>(value);
            }
            weight -= f.step;
            if (weight < 0) {
              --k;
              break;
            }
          }
          for (; k >= 1; --k) set(f0 + steps[k]);
          set(f0);
          set(f0 + steps[u]);
        } else {
          // An empty stroke marks the points it looked at: those inside the image, at least
          // one.
          const int64_t marked = m > 0 ? u + 1 : std::max<int64_t>(1, end);
          for (int64_t k = 0; k < marked; ++k) set(f0 + steps[k]);
        }
      }
      ny = downward ? ny + invW : ny - invW;
    }
    if (queue) ring->Finish(queue);
    SeedRandom(state);
  };
  if (!queue) {
    sweep();
    return;
  }
  // The sweep on the calling thread, which makes the progress reports; the other threads
  // write what it hands over. Alone (no worker came, or the pool is busy) the sweep writes
  // its batches itself.
  const std::thread::id caller = std::this_thread::get_id();
  bool swept = false;  // the calling thread's alone
  ParallelChunks(ThreadCount(), 1, kMaxThreads, [&](int64_t, int64_t, int32_t) {
    if (std::this_thread::get_id() == caller && !swept) {
      swept = true;
      sweep();
    } else {
      ring->Help();
    }
  });
}

HRESULT RunOblique(const ImageBuffer& src, const ImageBuffer& dst, int32_t direction, int32_t reach,
                   double z, const TurbulenceDepth* depth, double invH, double invW, bool plain,
                   ProgressMeter* meter) {
  const double theta = direction * exact::kDegreesToRadians;
  const double c = reach * std::cos(theta);
  const double s = -(reach * std::sin(theta));
  const int64_t ex = -RoundHalfAway(c);
  const int64_t ey = -RoundHalfAway(s);
  const int64_t count = TracePoints(0, 0, ex, ey, nullptr, 0);
  const int64_t reachable = static_cast<int64_t>(std::max(src.width, src.height)) + 1;
  const int64_t stored = std::min(count, reachable);

  GlobalBlock block(static_cast<SIZE_T>(stored) * (2 * sizeof(int32_t) + sizeof(ptrdiff_t)));
  if (!block) {
    ReportOutOfMemory(site::kFlameStrokeBlock);
    return E_OUTOFMEMORY;
  }
  auto* offsets = block.as<ptrdiff_t>();
  auto* points = reinterpret_cast<int32_t*>(offsets + stored);
  TracePoints(0, 0, ex, ey, points, stored);

  const int64_t absEy = ey < 0 ? -ey : ey;
  const int32_t window = static_cast<int32_t>(std::min<int64_t>(absEy + 1, src.height));
  // With threads the block also holds the tongue batches, a bounded scratch. The fast sweep
  // flags every pixel (not a ring of window rows) and keeps its tables there too.
  const bool parallel = !plain && ThreadCount() > 1;
  const int64_t openCapacity = std::max<int64_t>(kBatchOpen, stored);
  auto aligned = [](SIZE_T bytes) { return (bytes + 7) & ~SIZE_T{7}; };
  const SIZE_T width = static_cast<SIZE_T>(src.width);
  const int64_t flagPitch = (static_cast<int64_t>(src.width) + 63) & ~int64_t{63};
  const SIZE_T flagBytes =
      plain ? aligned(static_cast<SIZE_T>(window) * width)
            : static_cast<SIZE_T>(flagPitch / 8) * static_cast<SIZE_T>(src.height);
  const int32_t across = (src.width + kTile - 1) / kTile;
  const int32_t down = (src.height + kTile - 1) / kTile;
  const SIZE_T tileBytes = aligned(sizeof(uint16_t) * static_cast<SIZE_T>(across) * down);
  const SIZE_T tableBytes =
      plain ? 0
            : aligned(sizeof(ptrdiff_t) * static_cast<SIZE_T>(stored)) +
                  aligned(sizeof(int32_t) * width) + sizeof(double) * width + tileBytes +
                  sizeof(ptrdiff_t) * static_cast<SIZE_T>(stored);
  const SIZE_T queueOffset = flagBytes + tableBytes;
  const SIZE_T queueBytes = parallel ? TongueRingBytes(openCapacity) : 0;
  GlobalBlock mask(queueOffset + queueBytes);
  if (!mask) {
    ReportOutOfMemory(site::kFlameVisitedMask);
    return E_OUTOFMEMORY;
  }

  const int32_t bytes = BytesPerPixel(src);
  for (int64_t k = 0; k < stored; ++k) {
    offsets[k] = static_cast<ptrdiff_t>(points[2 * k + 1]) * src.stride +
                 static_cast<ptrdiff_t>(points[2 * k]) * bytes;
  }
  const Stroke stroke{points, offsets, stored, count};
  const bool downward = direction < 180;
  const bool rightToLeft = direction < 90 || direction > 270;
  if (plain) {
    if (bytes == 1) {
      SweepOblique<1>(src, dst, stroke, mask.get(), window, downward, rightToLeft, z, invH, invW,
                      meter);
    } else {
      SweepOblique<4>(src, dst, stroke, mask.get(), window, downward, rightToLeft, z, invH, invW,
                      meter);
    }
    return S_OK;
  }

  auto* flagSteps = reinterpret_cast<ptrdiff_t*>(mask.get() + flagBytes);
  auto* inside = reinterpret_cast<int32_t*>(mask.get() + flagBytes +
                                            aligned(sizeof(ptrdiff_t) * stored));
  auto* nx = reinterpret_cast<double*>(reinterpret_cast<uint8_t*>(inside) +
                                       aligned(sizeof(int32_t) * width));
  for (int64_t k = 0; k < stored; ++k) {
    flagSteps[k] = static_cast<ptrdiff_t>(points[2 * k + 1]) * flagPitch + points[2 * k];
  }
  // Stroke columns move one way only, so the points that stay inside from column x are the
  // first ones up to where the column offset reaches the image's side: from the right the
  // offsets go down to -x, from the left up to width - 1 - x.
  const bool leftward = ex < 0;
  int64_t k = 1;
  for (int32_t room = 0; room < src.width; ++room) {
    // `room` columns to the side: the first point further out than that.
    while (k < stored && std::abs(static_cast<int64_t>(points[2 * k])) <= room) ++k;
    inside[leftward ? room : src.width - 1 - room] = static_cast<int32_t>(k);
  }
  double column = rightToLeft ? src.width * invH : 0.0;
  for (int32_t j = 0; j < src.width; ++j) {
    nx[j] = column;
    column = rightToLeft ? column - invH : column + invH;
  }
  auto* emptyReach = reinterpret_cast<uint16_t*>(nx + width);
  const int64_t jumpable =
      (bytes == 1 ? ClearReach<1> : ClearReach<4>)(src, ex >= 0 ? 1 : -1, ey >= 0 ? 1 : -1,
                                                    emptyReach, across, down);
  // On a plane with few empty tiles (a noisy background) looking for them costs more than the
  // jumps save.
  const bool jumps = 4 * jumpable >= static_cast<int64_t>(across) * down;
  auto* dstSteps =
      reinterpret_cast<ptrdiff_t*>(reinterpret_cast<uint8_t*>(emptyReach) + tileBytes);
  for (int64_t k = 0; k < stored; ++k) {
    dstSteps[k] = static_cast<ptrdiff_t>(points[2 * k + 1]) * dst.stride +
                  static_cast<ptrdiff_t>(points[2 * k]) * bytes;
  }
  const ObliqueTables tables{mask.as<uint64_t>(), flagPitch, flagSteps, dstSteps, inside,
                             nx, emptyReach, across, jumps, depth};
  auto fast = [&]<int kPixel>() {
    if (!parallel) {
      SweepObliqueFast<kPixel>(src, dst, stroke, tables, downward, rightToLeft, z, invW, nullptr,
                               nullptr, meter);
      return;
    }
    TongueRing<kPixel> ring(dst, stroke, z, depth, mask.get() + queueOffset, openCapacity);
    TongueQueue queue{};
    ring.Begin(&queue, openCapacity);
    SweepObliqueFast<kPixel>(src, dst, stroke, tables, downward, rightToLeft, z, invW, &ring,
                             &queue, meter);
  };
  if (bytes == 1) {
    fast.template operator()<1>();
  } else {
    fast.template operator()<4>();
  }
  return S_OK;
}

// The noise tables are module-wide; this releases them on every way out of a call.
struct NoiseTablesGuard {
  ~NoiseTablesGuard() { FreeNoiseTables(); }
};

}  // namespace

int32_t TraceLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t* points) {
  int64_t count = TracePoints(x0, y0, x1, y1, points, INT64_MAX);
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

namespace {

HRESULT Generate(const ImageBuffer* source, const ImageBuffer* destination, int32_t direction,
                 int32_t reach, int32_t flickerPhase, bool plain, ProgressMeter* meter) {
  if (!source || !destination) return E_POINTER;
  const ImageBuffer& src = *source;
  const ImageBuffer& dst = *destination;
  auto depthOk = [](int32_t bits) { return bits == 8 || bits == 32; };
  if (!depthOk(src.bitsPerPixel) || !depthOk(dst.bitsPerPixel)) return E_FAIL;
  if (src.width != dst.width || src.height != dst.height || src.bitsPerPixel != dst.bitsPerPixel) {
    return E_FAIL;
  }
  if (!IsAddressable(src) || !IsAddressable(dst)) return E_INVALIDARG;
  if (reach < 2) return E_INVALIDARG;
  if (src.width == 0 || src.height == 0) return S_OK;

  direction %= 360;
  if (direction < 0) direction += 360;
  const bool columns = direction == 90 || direction == 270;
  const int32_t bytes = BytesPerPixel(src);

  // The plain sweep works on one column at a time; the fast one on lanes of plane bytes, with
  // a record per lane.
  const int32_t threads = ThreadCount();
  GlobalBlock column, built;
  if (columns) {
    const SIZE_T columnBytes = static_cast<SIZE_T>(src.height) * static_cast<SIZE_T>(bytes);
    column = GlobalBlock(plain ? columnBytes : ColumnLaneBytes(src, threads));
    if (!column) {
      ReportOutOfMemory(site::kFlameSourceColumn);
      return E_OUTOFMEMORY;
    }
    // The fast sweep's built lanes with threads, its lane records without.
    built = GlobalBlock(plain        ? columnBytes
                        : threads > 1 ? ColumnLaneBytes(src, threads)
                                      : sizeof(LaneRecord) * kSoloBatch);
    if (!built) {
      ReportOutOfMemory(site::kFlameBuiltColumn);
      return E_OUTOFMEMORY;
    }
  }

  if (!InitNoiseTables(kNoiseTableSize)) return E_OUTOFMEMORY;
  NoiseTablesGuard noiseTables;

  const double z = flickerPhase * exact::kFlickerDepthScale;
  TurbulenceDepth depthStorage;
  const TurbulenceDepth* depth =
      PrepareTurbulenceDepth(z, kNoiseTableSize, 1.0, 5.0, &depthStorage) ? &depthStorage : nullptr;
  const double invH = 1.0 / src.height;
  const double invW = 1.0 / src.width;

  switch (direction) {
    case 0:
    case 180: {
      const bool reverse = direction == 0;
      if (plain) {
        if (bytes == 1) {
          SweepRowsPlain<1>(src, dst, reverse, reach, z, invH, invW, meter);
        } else {
          SweepRowsPlain<4>(src, dst, reverse, reach, z, invH, invW, meter);
        }
      } else if (bytes == 1) {
        (reverse ? SweepRowsFast<1, -1> : SweepRowsFast<1, 1>)(src, dst, reach, z, depth, invH,
                                                              invW, meter);
      } else {
        (reverse ? SweepRowsFast<4, -4> : SweepRowsFast<4, 4>)(src, dst, reach, z, depth, invH,
                                                              invW, meter);
      }
      return S_OK;
    }
    case 90:
    case 270: {
      const bool reverse = direction == 270;
      if (plain) {
        if (bytes == 1) {
          SweepColumnsPlain<1>(src, dst, column.get(), built.get(), reverse, reach, z, invH, invW,
                               meter);
        } else {
          SweepColumnsPlain<4>(src, dst, column.get(), built.get(), reverse, reach, z, invH, invW,
                               meter);
        }
        return S_OK;
      }
      LaneRecord batchRecords[3 * kMaxBatch];
      uint8_t* lanesBuilt = threads > 1 ? built.get() : nullptr;
      LaneRecord* records = threads > 1 ? batchRecords : built.as<LaneRecord>();
      if (bytes == 1) {
        (reverse ? SweepColumnsFast<1, true> : SweepColumnsFast<1, false>)(
            src, dst, column.get(), lanesBuilt, records, reach, z, depth, invH, invW, meter);
      } else {
        (reverse ? SweepColumnsFast<4, true> : SweepColumnsFast<4, false>)(
            src, dst, column.get(), lanesBuilt, records, reach, z, depth, invH, invW, meter);
      }
      return S_OK;
    }
    default:
      return RunOblique(src, dst, direction, reach, z, depth, invH, invW, plain, meter);
  }
}

}  // namespace

HRESULT GenerateFlameField(const ImageBuffer* source, const ImageBuffer* destination,
                           int32_t direction, int32_t reach, int32_t flickerPhase,
                           ProgressMeter* meter) {
  return Generate(source, destination, direction, reach, flickerPhase, false, meter);
}

namespace flame_detail {

HRESULT GenerateFlameFieldPlain(const ImageBuffer* source, const ImageBuffer* destination,
                                int32_t direction, int32_t reach, int32_t flickerPhase,
                                ProgressMeter* meter) {
  return Generate(source, destination, direction, reach, flickerPhase, true, meter);
}

}  // namespace flame_detail

}  // namespace lmx
