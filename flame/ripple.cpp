/*
 * Shifts image pixels along rows and columns by amounts read from a wave table, taking either the
 * nearest source pixel or a blend of four. ApplyRipple checks the images, fills the table and
 * chooses between two paths. When the phases are exact in single precision, the shifts are cached
 * per half phase and rows can be warped in parallel. Otherwise running float phases are carried
 * from row to row, so that path goes through the rows in order.
 */
#include "flame/ripple.h"

#include <cmath>

#include "flame/exact_constants.h"
#include "flame/ripple_internal.h"
#include "imaging/parallel.h"
#include "imaging/report_sites.h"
#include "imaging/scratch.h"

namespace lmx {

namespace ripple_detail {

namespace {

// Wave lengths far beyond the parameter range would ask for tables of gigabytes; such a table
// counts as one that cannot be had.
constexpr int64_t kMaxTableEntries = int64_t{1} << 24;

// Huge amplitudes give displacements no integer can hold; beyond 2^30 every clamp to the
// image edge gives the same answer anyway.
constexpr double kMaxShift = 1073741824.0;

inline double ClampShift(double d) {
  return d > kMaxShift ? kMaxShift : (d < -kMaxShift ? -kMaxShift : d);
}

// The cast truncates towards zero, so the half is added on the number's own side: 2.5 gives 3,
// -2.5 gives -3 and -0.4 gives 0.
inline int64_t RoundHalfAway(double x) {
  return x < 0 ? static_cast<int64_t>(x - 0.5) : static_cast<int64_t>(x + 0.5);
}

// Displacements straight from the table, phases advanced in single precision.
class TableShifts {
 public:
  TableShifts(const float* table, int32_t L, int64_t N)
      : table_(table), n_(N), rowStart_(static_cast<float>(1.5 * L)) {}

  // Steps rowStart_ on each call, so rows must be taken in order from 0, none skipped or repeated.
  // With L = 20, row 0 starts at phase 30 and row 2 at 29; the column phase restarts from y.
  void BeginRow(int32_t y) {
    u_ = rowStart_;
    v_ = static_cast<float>(y);
    rowStart_ -= 0.5f;
  }
  // Row and column displacement of the next pixel of the row.
  void Next(double* dRow, double* dCol) {
    *dRow = WaveLookup(table_, n_, std::fabs(u_));
    *dCol = WaveLookup(table_, n_, std::fabs(v_));
    u_ += 1.0f;
    v_ -= 0.5f;
  }

 private:
  const float* table_;
  int64_t n_;
  float rowStart_;
  float u_ = 0;
  float v_ = 0;
};

// The same displacements read from caches indexed by the (exact) half-integer phases:
// u = (2x + height - 1 - y) / 2 + const and v = (2y + width - 1 - x) / 2 + const.
class CachedShifts {
 public:
  CachedShifts(const double* rowShift, const double* columnShift, int32_t width, int32_t height)
      : rowShift_(rowShift), columnShift_(columnShift), width_(width), height_(height) {}

  void BeginRow(int32_t y) {
    // Pixel x of the row then reads row entry 2x + height - 1 - y and column entry 2y + width - 1
    // - x. In a 4 by 3 image, x = 3, y = 0 reads row entry 8, the last of 9, and column entry 0.
    row_ = rowShift_ + (height_ - 1 - y);
    column_ = columnShift_ + (2 * static_cast<int64_t>(y) + width_ - 1);
  }
  void Next(double* dRow, double* dCol) {
    *dRow = *row_;
    *dCol = *column_;
    // Entries are half a phase apart, so the row phase's step of 1 is two entries and the column
    // phase's step of -0.5 is one back.
    row_ += 2;
    --column_;
  }

 private:
  const double* rowShift_;
  const double* columnShift_;
  int32_t width_;
  int32_t height_;
  const double* row_ = nullptr;
  const double* column_ = nullptr;
};

// Rows [y0, y1) of the warp; `shifts` is at row y0.
template <int kPixel, typename Shifts>
void WarpNearestRows(const ImageBuffer& src, const ImageBuffer& dst, Shifts& shifts, int32_t y0,
                     int32_t y1) {
  const int32_t width = src.width;
  const int32_t height = src.height;
  // Of a 4-byte pixel just byte 3 is read and written; the destination's other three bytes stay as
  // they were.
  const int32_t plane = kPixel == 4 ? 3 : 0;
  for (int32_t y = y0; y < y1; ++y) {
    shifts.BeginRow(y);
    uint8_t* d = RowAt(dst, y) + plane;
    for (int32_t x = 0; x < width; ++x, d += kPixel) {
      double dRow, dCol;
      shifts.Next(&dRow, &dCol);
      dRow = ClampShift(dRow);
      dCol = ClampShift(dCol);
      int64_t sy = y + RoundHalfAway(dRow);
      // The pixel's own row is inside the image, so a shift can leave it on one side alone: y = 98
      // with a shift of 3.5 in 100 rows gives 102, held to 99.
      if (dRow >= 0) {
        if (sy >= height) sy = height - 1;
      } else if (sy < 0) {
        sy = 0;
      }
      int64_t sx = x + RoundHalfAway(dCol);
      if (dCol >= 0) {
        if (sx >= width) sx = width - 1;
      } else if (sx < 0) {
        sx = 0;
      }
      *d = RowAt(src, static_cast<int32_t>(sy))[sx * kPixel + plane];
    }
  }
}

// Samples between four source pixels with weights in 1/256. Rows beyond the image clamp and still
// blend sideways, while columns beyond it return one edge pixel of the upper row.
template <int kPixel, typename Shifts>
void WarpSmoothRows(const ImageBuffer& src, const ImageBuffer& dst, Shifts& shifts, int32_t y0,
                    int32_t y1) {
  const int32_t width = src.width;
  const int32_t height = src.height;
  const int32_t plane = kPixel == 4 ? 3 : 0;
  for (int32_t y = y0; y < y1; ++y) {
    shifts.BeginRow(y);
    uint8_t* d = RowAt(dst, y) + plane;
    for (int32_t x = 0; x < width; ++x, d += kPixel) {
      double dRow, dCol;
      shifts.Next(&dRow, &dCol);
      const double R = y + ClampShift(dRow);
      // Truncation gives R = -0.3 row 0 with a fraction of -0.3, and R = -2.5 row -2 with -0.5;
      // both end as row 0 with no blend downwards.
      int64_t r = static_cast<int64_t>(R);
      double fr = R - static_cast<double>(r);
      if (fr < 0) fr = 0;  // outside the image the edge value is taken, not extrapolated
      if (r < 0) r = 0;
      if (r >= height) r = height - 1;
      // On the last row both blend rows are the same, so the fraction has no effect and nothing
      // below the image is read.
      const int64_t r1 = r + 1 < height ? r + 1 : height - 1;

      const double C = x + ClampShift(dCol);
      const int64_t c = static_cast<int64_t>(C);
      double fc = C - static_cast<double>(c);
      if (fc < 0) fc = 0;

      const uint8_t* top = RowAt(src, static_cast<int32_t>(r)) + plane;
      if (c < 0) {
        *d = top[0];
        continue;
      }
      // Returns before the blend, which would read the pixel to the right of the last one.
      if (c >= width - 1) {
        *d = top[static_cast<ptrdiff_t>(width - 1) * kPixel];
        continue;
      }
      const uint8_t* bottom = RowAt(src, static_cast<int32_t>(r1)) + plane;
      // FC is narrowed to single precision and FR is not; the rounding feeds the truncated weights
      // below, so changing a type can change output bytes.
      const float FC = static_cast<float>(fc * 256.0);
      const double FR = fr * 256.0;
      const double P = FR * FC * 0.00390625;
      const int32_t p = static_cast<int32_t>(P);
      const int32_t q = static_cast<int32_t>(FR - P);
      const int32_t s = static_cast<int32_t>(FC - P);
      const ptrdiff_t at = c * kPixel;
      // The upper left pixel takes what the three truncated weights leave, so the four add up to
      // 256 and a flat area keeps its value. With fr = 0.5 and fc = 0.25, P is 32, giving p = 32,
      // q = 96, s = 32 and 96 for the upper left.
      const int32_t value = ((256 - s - q - p) * top[at] + p * bottom[at + kPixel] +
                             q * bottom[at] + s * top[at + kPixel]) >>
                            8;
      *d = static_cast<uint8_t>(value);
    }
  }
}

// The table's phases run on from row to row: one pass, row by row.
template <int kPixel, bool kSmooth, typename Shifts>
void Warp(const ImageBuffer& src, const ImageBuffer& dst, Shifts shifts, ProgressMeter* meter) {
  LineProgress progress(meter, src.height);
  for (int32_t y = 0; y < src.height; ++y) {
    progress.BeforeLine(y);
    if constexpr (kSmooth) {
      WarpSmoothRows<kPixel>(src, dst, shifts, y, y + 1);
    } else {
      WarpNearestRows<kPixel>(src, dst, shifts, y, y + 1);
    }
  }
}

// Cached phases depend on the row alone, so rows go to the workers.
template <int kPixel, bool kSmooth>
void WarpParallel(const ImageBuffer& src, const ImageBuffer& dst, const CachedShifts& shifts,
                  ProgressMeter* meter, const double* rowShift, const double* columnShift,
                  bool vectors) {
  // Whether any shift reaches beyond the clamp, which the vector rows then apply.
  bool clamps = false;
  auto scan = [&](const double* shift, int64_t n) {
    for (int64_t k = 0; k < n; ++k) clamps |= shift[k] > kMaxShift || shift[k] < -kMaxShift;
  };
  // The scalar rows clamp each shift themselves, so they need no scan.
  if (vectors) {
    scan(rowShift, RowCacheEntries(src.width, src.height));
    scan(columnShift, ColumnCacheEntries(src.width, src.height));
  }
  LineProgress progress(meter, src.height);
  ParallelRowsAfterReports(
      src.height, [&](int64_t y) { progress.BeforeLine(static_cast<int32_t>(y)); },
      [&](int64_t y0, int64_t y1) {
        // Each range gets its own copy, because BeginRow and Next move the cursors and sharing
        // them between threads would mix up rows.
        CachedShifts rows = shifts;
        if (kSmooth && vectors) {
          WarpSmoothCachedRowsFast(src, dst, rowShift, columnShift, kPixel,
                                   static_cast<int32_t>(y0), static_cast<int32_t>(y1), clamps);
        } else if (vectors) {
          WarpNearestCachedRowsFast(src, dst, rowShift, columnShift, kPixel,
                                    static_cast<int32_t>(y0), static_cast<int32_t>(y1), clamps);
        } else if constexpr (kSmooth) {
          WarpSmoothRows<kPixel>(src, dst, rows, static_cast<int32_t>(y0),
                                 static_cast<int32_t>(y1));
        } else {
          WarpNearestRows<kPixel>(src, dst, rows, static_cast<int32_t>(y0),
                                  static_cast<int32_t>(y1));
        }
      });
}

}  // namespace

// Writes N + 1 floats: a sine that restarts every L entries, so three equal cycles, multiplied by
// a slower one that is zero at entry 0. wavePhase shifts the inner sine alone. The amplitude is
// multiplied by rippleScale + 1, so a scale of 0 still leaves a wave.
void FillWaveTable(float* table, int32_t waveLength, int32_t amplitude, int32_t rippleScale,
                   int32_t wavePhase) {
  const int64_t L = waveLength;
  const int64_t N = 3 * L;
  const double A = static_cast<double>((static_cast<int64_t>(rippleScale) + 1) * amplitude) *
                   exact::kRippleAmplitudeScale;
  const double phi = wavePhase * exact::kDegreesToRadians;
  const double K1 = exact::kTwoPiRounded / static_cast<double>(L);
  const double K2 = exact::kPiRounded / static_cast<double>(N);
  for (int64_t i = 0; i < N; ++i) {
    const double wave = std::sin(static_cast<double>(i % L) * K1 + phi) * A;
    table[i] = static_cast<float>(std::sin(static_cast<double>(i) * K2) * wave);
  }
  // WaveLookup reads one entry past its index; for index N - 1 this copy is that entry.
  table[N] = table[N - 1];
}

// Blends linearly between neighbours and repeats after N. s must not be negative, which is why
// callers pass absolute values. With N = 60, s = 60.5 wraps to index 0 and gives the mean of
// entries 0 and 1.
double WaveLookup(const float* table, int64_t N, double s) {
  const int64_t i = static_cast<int64_t>(s);
  const double f = s - static_cast<double>(i);
  const int64_t j = i % N;
  return (1.0 - f) * table[j] + f * table[j + 1];
}

bool CachedPhasesExact(int32_t waveLength, int32_t width, int32_t height) {
  // Half-integers below 2^22 are exact in single precision, so the running float phases
  // equal the closed forms the caches are indexed by.
  if (waveLength < 1 || width < 1 || height < 1) return false;
  // Twice the largest phase stays under this sum. A wave length of 20 on 1920 by 1080 gives 60 +
  // 3840 + 2160 = 6060, far below 4194304.
  return 3 * static_cast<int64_t>(waveLength) + 2 * static_cast<int64_t>(width) +
             2 * static_cast<int64_t>(height) <
         (int64_t{1} << 22);
}

// One more than the largest index, 2 * (width - 1) + height - 1, so a 4 by 3 image needs 9.
int64_t RowCacheEntries(int32_t width, int32_t height) {
  return 2 * (static_cast<int64_t>(width) - 1) + height;
}

int64_t ColumnCacheEntries(int32_t width, int32_t height) {
  return 2 * (static_cast<int64_t>(height) - 1) + width;
}

void FillCaches(const float* table, int32_t L, int64_t N, int32_t width, int32_t height,
                double* rowShift, double* columnShift) {
  // Phases are held doubled to stay whole numbers. Entry 0 is the start of the bottom row: with L
  // = 20 and height 3 it is 58, phase 29, which TableShifts reaches after two rows.
  const int64_t rowBase = 3 * static_cast<int64_t>(L) - (height - 1);
  for (int64_t k = 0, n = RowCacheEntries(width, height); k < n; ++k) {
    const int64_t twice = rowBase + k;
    rowShift[k] = WaveLookup(table, N, static_cast<double>(twice < 0 ? -twice : twice) * 0.5);
  }
  for (int64_t k = 0, n = ColumnCacheEntries(width, height); k < n; ++k) {
    // Entry 0 is the right end of row 0: width 4 gives -3, looked up as 1.5 just as fabs does in
    // TableShifts.
    const int64_t twice = k - (width - 1);
    columnShift[k] = WaveLookup(table, N, static_cast<double>(twice < 0 ? -twice : twice) * 0.5);
  }
}

namespace {

// Turns depth and mode into template arguments once, outside the loops. A depth other than 8 is
// handled as four bytes per pixel, so callers must have checked it.
void WarpCachedWith(const ImageBuffer* source, const ImageBuffer* destination, bool smooth,
                    const double* rowShift, const double* columnShift, ProgressMeter* meter,
                    bool vectors) {
  const CachedShifts shifts(rowShift, columnShift, source->width, source->height);
  const bool eight = source->bitsPerPixel == 8;
  auto run = [&]<int kPixel, bool kSmooth>() {
    WarpParallel<kPixel, kSmooth>(*source, *destination, shifts, meter, rowShift, columnShift,
                                  vectors);
  };
  if (smooth) {
    eight ? run.operator()<1, true>() : run.operator()<4, true>();
  } else {
    eight ? run.operator()<1, false>() : run.operator()<4, false>();
  }
}

}  // namespace

void WarpCached(const ImageBuffer* source, const ImageBuffer* destination, bool smooth,
                const double* rowShift, const double* columnShift, ProgressMeter* meter) {
  WarpCachedWith(source, destination, smooth, rowShift, columnShift, meter, true);
}

void WarpCachedScalar(const ImageBuffer* source, const ImageBuffer* destination, bool smooth,
                      const double* rowShift, const double* columnShift, ProgressMeter* meter) {
  WarpCachedWith(source, destination, smooth, rowShift, columnShift, meter, false);
}

}  // namespace ripple_detail

using namespace ripple_detail;

// The table must be FillWaveTable's for this L, with N = 3 * L and N + 1 entries. Image sizes and
// depth are not checked here; ApplyRipple does that before it comes this way.
HRESULT RippleWarpNearest8(const ImageBuffer* source, const ImageBuffer* destination, int32_t L,
                           int32_t N, const float* table, ProgressMeter* meter) {
  if (!source || !destination || !table) return E_POINTER;
  Warp<1, false>(*source, *destination, TableShifts(table, L, N), meter);
  return S_OK;
}

HRESULT RippleWarpNearest32(const ImageBuffer* source, const ImageBuffer* destination, int32_t L,
                            int32_t N, const float* table, ProgressMeter* meter) {
  if (!source || !destination || !table) return E_POINTER;
  Warp<4, false>(*source, *destination, TableShifts(table, L, N), meter);
  return S_OK;
}

HRESULT RippleWarpSmooth8(const ImageBuffer* source, const ImageBuffer* destination, int32_t L,
                          int32_t N, const float* table, ProgressMeter* meter) {
  if (!source || !destination || !table) return E_POINTER;
  Warp<1, true>(*source, *destination, TableShifts(table, L, N), meter);
  return S_OK;
}

HRESULT RippleWarpSmooth32(const ImageBuffer* source, const ImageBuffer* destination, int32_t L,
                           int32_t N, const float* table, ProgressMeter* meter) {
  if (!source || !destination || !table) return E_POINTER;
  Warp<4, true>(*source, *destination, TableShifts(table, L, N), meter);
  return S_OK;
}

// A disabled ripple returns S_OK before the pointers are looked at and leaves the destination
// unwritten. Source and destination must not share pixels, since a row may read from rows that
// have already been written.
HRESULT ApplyRipple(const ImageBuffer* source, const ImageBuffer* destination, int32_t waveLength,
                    int32_t amplitude, int32_t rippleScale, int32_t rippleEnabled,
                    int32_t wavePhase, int32_t warpMode, ProgressMeter* meter) {
  if (rippleEnabled == 0) return S_OK;
  if (!source || !destination) return E_POINTER;
  const ImageBuffer& src = *source;
  const ImageBuffer& dst = *destination;
  auto depthOk = [](int32_t bits) { return bits == 8 || bits == 32; };
  if (!depthOk(src.bitsPerPixel) || src.bitsPerPixel != dst.bitsPerPixel ||
      src.width != dst.width || src.height != dst.height) {
    return E_FAIL;
  }
  if (!IsAddressable(src) || !IsAddressable(dst)) return E_INVALIDARG;
  if (waveLength < 1) return E_INVALIDARG;

  const int64_t N = 3 * static_cast<int64_t>(waveLength);
  const bool cached = CachedPhasesExact(waveLength, src.width, src.height);
  // One zero-filled block: the table, then (when the phases allow) the displacement caches.
  const int64_t tableFloats = (N + 1 + 1) & ~int64_t{1};  // keeps the caches 8-byte aligned
  const int64_t cacheDoubles =
      cached ? RowCacheEntries(src.width, src.height) + ColumnCacheEntries(src.width, src.height)
             : 0;
  GlobalBlock block;
  // A longer table leaves `block` empty and ends in the out-of-memory return below. The limit also
  // keeps N within int32_t for the cast further down.
  if (N + 1 <= kMaxTableEntries) {
    block = GlobalBlock(static_cast<SIZE_T>(tableFloats) * sizeof(float) +
                        static_cast<SIZE_T>(cacheDoubles) * sizeof(double));
  }
  if (!block) {
    ReportOutOfMemory(site::kRippleTable);
    return E_OUTOFMEMORY;
  }
  float* table = block.as<float>();
  FillWaveTable(table, waveLength, amplitude, rippleScale, wavePhase);

  // Modes below 3, negative ones included, take the nearest pixel.
  const bool smooth = warpMode >= 3;
  if (cached) {
    double* rowShift = reinterpret_cast<double*>(table + tableFloats);
    double* columnShift = rowShift + RowCacheEntries(src.width, src.height);
    FillCaches(table, waveLength, N, src.width, src.height, rowShift, columnShift);
    WarpCached(source, destination, smooth, rowShift, columnShift, meter);
    return S_OK;
  }
  const bool eight = src.bitsPerPixel == 8;
  const int32_t n32 = static_cast<int32_t>(N);
  // The results can be dropped: these calls fail just for null pointers, which are ruled out
  // above.
  if (smooth) {
    eight ? RippleWarpSmooth8(source, destination, waveLength, n32, table, meter)
          : RippleWarpSmooth32(source, destination, waveLength, n32, table, meter);
  } else {
    eight ? RippleWarpNearest8(source, destination, waveLength, n32, table, meter)
          : RippleWarpNearest32(source, destination, waveLength, n32, table, meter);
  }
  return S_OK;
}

}  // namespace lmx
