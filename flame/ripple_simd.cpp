// The ripple warps over cached displacements, several pixels at a time: the double
// arithmetic of WarpSmoothRows and WarpNearestRows lane by lane (same operations, same order,
// same widths and truncations). On 8-bit planes the taps are gathered and the bilinear integer
// blend runs in the lanes too; other planes take their taps pixel by pixel.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "flame/ripple_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// foreach_target re-includes this file once per target.
#include <hwy/highway.h>

#include "flame/ripple_internal.h"
#include "imaging/simd_level.h"

HWY_BEFORE_NAMESPACE();
namespace lmx::ripple_detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Wide enough for the int32 lanes of any target's double vector.
constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);

// p[0], p[2], ...: two loads and a shuffle while the second load's last entry, p[2 * lanes - 1],
// is still a pixel's own (there is a further pixel in the row), else a gather.
template <class D, class VI>
HWY_INLINE hn::Vec<D> EveryOther(D d, const double* p, bool room, VI everyOther) {
#if HWY_TARGET != HWY_SCALAR
  if (room) return hn::ConcatEven(d, hn::LoadU(d, p + hn::Lanes(d)), hn::LoadU(d, p));
#else
  (void)room;
#endif
  return hn::GatherIndex(d, p, everyOther);
}

// The cached shifts of `count` pixels from x0 of a row: pixel x reads rowBase[2x] and
// columnBase[-x]. A short last vector goes through `tail`, padded with zeros.
template <class D, class VI>
HWY_INLINE void LoadShifts(D d, const double* rowBase, const double* columnBase, int32_t x0,
                           size_t count, int32_t width, VI everyOther, double* tailRow,
                           double* tailColumn, hn::Vec<D>* dRow, hn::Vec<D>* dCol) {
  const size_t lanes = hn::Lanes(d);
  if (count == lanes) {
    *dRow = EveryOther(d, rowBase + 2 * static_cast<int64_t>(x0),
                       x0 + static_cast<int32_t>(lanes) < width, everyOther);
    *dCol = hn::Reverse(d, hn::LoadU(d, columnBase - x0 - static_cast<ptrdiff_t>(lanes - 1)));
    return;
  }
  for (size_t i = 0; i < lanes; ++i) {
    tailRow[i] = i < count ? rowBase[2 * (static_cast<int64_t>(x0) + i)] : 0.0;
    tailColumn[i] = i < count ? columnBase[-(x0 + static_cast<ptrdiff_t>(i))] : 0.0;
  }
  *dRow = hn::Load(d, tailRow);
  *dCol = hn::Load(d, tailColumn);
}

// Byte taps of an 8-bit plane by 32-bit gathers. A gather reads the four bytes from its
// offset; near the plane's last byte it reads the last four the plane owns and shifts, so no
// byte outside the plane is touched. Needs a positive pitch, offsets that fit int32 and a
// plane of at least four bytes.
class ByteTaps {
 public:
  explicit ByteTaps(const ImageBuffer& plane) {
    const int64_t extent =
        static_cast<int64_t>(plane.height - 1) * plane.stride + static_cast<int64_t>(plane.width);
    usable_ = plane.bitsPerPixel == 8 && plane.stride > 0 && plane.width >= 2 && extent >= 4 &&
              extent <= INT32_MAX;
    lastWord_ = static_cast<int32_t>(extent - 4);
    base_ = reinterpret_cast<const int32_t*>(plane.bits);
  }
  bool usable() const { return usable_; }

  // The bytes from each offset on, lowest first: the byte at the offset, and each next one
  // that lies inside the plane.
  template <class D32, class V32>
  HWY_INLINE V32 BytesAt(D32 d32, V32 offset) const {
    const hn::RebindToUnsigned<D32> du;
    const auto at = hn::Min(offset, hn::Set(d32, lastWord_));
    const auto word = hn::BitCast(du, hn::GatherOffset(d32, base_, at));
    const auto bits = hn::BitCast(du, hn::ShiftLeft<3>(hn::Sub(offset, at)));
    return hn::BitCast(d32, hn::operator>>(word, bits));
  }

 private:
  const int32_t* base_ = nullptr;
  int32_t lastWord_ = 0;
  bool usable_ = false;
};

// A pixel's source rows and column and its blend weights, lane by lane.
template <class D32>
struct Split {
  hn::Vec<D32> r, r1, c, p, q, s;
};

// kClamp: some cached shift lies beyond the clamp's bounds; else the clamp changes nothing.
template <bool kClamp>
void SmoothRows(const ImageBuffer& src, const ImageBuffer& dst, const double* rowShift,
                const double* columnShift, int32_t pixelBytes, int32_t y0, int32_t y1) {
  const hn::ScalableTag<double> d;
  const hn::RebindToSigned<decltype(d)> d64;
  const hn::Rebind<int32_t, decltype(d)> d32;
  const hn::Rebind<float, decltype(d)> df;
  const size_t lanes = hn::Lanes(d);
  const int32_t width = src.width;
  const int32_t height = src.height;
  const ptrdiff_t step = pixelBytes;
  const int32_t plane = pixelBytes == 4 ? 3 : 0;

  const auto maxShift = hn::Set(d, 1073741824.0);
  const auto minShift = hn::Set(d, -1073741824.0);
  const auto zero = hn::Zero(d);
  using VD = hn::Vec<decltype(d)>;
  const auto k256 = hn::Set(d, 256.0);
  const auto kInv256 = hn::Set(d, 0.00390625);
  const auto lastRow = hn::Set(d32, height - 1);
  const auto one32 = hn::Set(d32, 1);
  const auto zero32 = hn::Zero(d32);
  const auto iota64 = hn::Iota(d64, 0);
  const auto everyOther = hn::Add(iota64, iota64);

  auto clampShift = [&](VD v) {
    if constexpr (!kClamp) return v;
    return hn::IfThenElse(hn::Gt(v, maxShift), maxShift,
                          hn::IfThenElse(hn::Lt(v, minShift), minShift, v));
  };

  // Whole int32 vectors of taps: several double vectors' worth of pixels at once.
  const hn::ScalableTag<int32_t> dw;
  const hn::Rebind<uint8_t, decltype(dw)> dw8;
  const size_t wide = hn::Lanes(dw);
  [[maybe_unused]] constexpr bool kJoin =
      hn::MaxLanes(decltype(dw){}) == 2 * hn::MaxLanes(decltype(d){});
  constexpr size_t kMaxWide = HWY_MAX_BYTES / sizeof(int32_t);
  HWY_ALIGN int32_t rs[kMaxWide], r1s[kMaxWide], cs[kMaxWide];
  HWY_ALIGN int32_t ps[kMaxWide], qs[kMaxWide], ss[kMaxWide];
  HWY_ALIGN double tailRow[kMaxLanes], tailColumn[kMaxLanes];

  const ByteTaps taps(src);
  const auto pitch = hn::Set(dw, src.stride);
  const auto lastPair = hn::Set(dw, width - 2);
  const auto lowByte = hn::Set(dw, 0xFF);
  const auto k256i = hn::Set(dw, 256);
  const auto zeroWide = hn::Zero(dw);

  for (int32_t y = y0; y < y1; ++y) {
    const double* rowBase = rowShift + (height - 1 - y);
    const double* columnBase = columnShift + (2 * static_cast<int64_t>(y) + width - 1);
    uint8_t* out = RowAt(dst, y) + plane;
    const auto ys = hn::Set(d, static_cast<double>(y));

    // The double arithmetic of `count` pixels from x0: rows, columns and weights.
    auto splitOf = [&](int32_t x0, size_t count) {
      VD dRow, dCol;
      LoadShifts(d, rowBase, columnBase, x0, count, width, everyOther, tailRow, tailColumn, &dRow,
                 &dCol);
      // Both sums stay below 2^31, so int32 truncation is the int64 one.
      const auto R = hn::Add(ys, clampShift(dRow));
      auto r = hn::DemoteTo(d32, R);
      auto fr = hn::Sub(R, hn::PromoteTo(d, r));
      fr = hn::IfThenZeroElse(hn::Lt(fr, zero), fr);
      r = hn::Min(hn::Max(r, zero32), lastRow);
      const auto r1 = hn::Min(hn::Add(r, one32), lastRow);

      const auto C = hn::Add(hn::Iota(d, static_cast<double>(x0)), clampShift(dCol));
      const auto c = hn::DemoteTo(d32, C);
      auto fc = hn::Sub(C, hn::PromoteTo(d, c));
      fc = hn::IfThenZeroElse(hn::Lt(fc, zero), fc);

      const auto FC = hn::PromoteTo(d, hn::DemoteTo(df, hn::Mul(fc, k256)));
      const auto FR = hn::Mul(fr, k256);
      const auto P = hn::Mul(hn::Mul(FR, FC), kInv256);
      return Split<decltype(d32)>{r,
                                  r1,
                                  c,
                                  hn::DemoteTo(d32, P),
                                  hn::DemoteTo(d32, hn::Sub(FR, P)),
                                  hn::DemoteTo(d32, hn::Sub(FC, P))};
    };
    // The same, its integers stored from slot `at`.
    auto pixelsFrom = [&](int32_t x0, size_t count, size_t at) {
      const auto split = splitOf(x0, count);
      hn::StoreU(split.r, d32, rs + at);
      hn::StoreU(split.r1, d32, r1s + at);
      hn::StoreU(split.c, d32, cs + at);
      hn::StoreU(split.p, d32, ps + at);
      hn::StoreU(split.q, d32, qs + at);
      hn::StoreU(split.s, d32, ss + at);
    };
    // A whole int32 vector of them: two double vectors' worth joined in registers where the
    // widths allow (a store of halves and a load of the whole would stall on the join).
    auto wideFrom = [&](int32_t x0) {
#if HWY_TARGET != HWY_SCALAR
      if constexpr (kJoin) {
        const auto lo = splitOf(x0, lanes);
        const auto hi = splitOf(x0 + static_cast<int32_t>(lanes), lanes);
        return Split<decltype(dw)>{hn::Combine(dw, hi.r, lo.r), hn::Combine(dw, hi.r1, lo.r1),
                                   hn::Combine(dw, hi.c, lo.c), hn::Combine(dw, hi.p, lo.p),
                                   hn::Combine(dw, hi.q, lo.q), hn::Combine(dw, hi.s, lo.s)};
      } else
#endif
      {
        for (size_t at = 0; at < wide; at += lanes) {
          pixelsFrom(x0 + static_cast<int32_t>(at), lanes, at);
        }
        return Split<decltype(dw)>{hn::Load(dw, rs), hn::Load(dw, r1s), hn::Load(dw, cs),
                                   hn::Load(dw, ps), hn::Load(dw, qs),  hn::Load(dw, ss)};
      }
    };

    int32_t x0 = 0;
    if (taps.usable()) {
      for (; x0 + static_cast<int32_t>(wide) <= width; x0 += static_cast<int32_t>(wide)) {
        const auto split = wideFrom(x0);
        const auto r = split.r, r1 = split.r1, c = split.c;
        const auto p = split.p, q = split.q, s = split.s;
        // Columns left of the first pair read its left byte, right of the last pair its
        // right byte: the edge values of the row.
        const auto pair = hn::Min(hn::Max(c, zeroWide), lastPair);
        const auto topPair = taps.BytesAt(dw, hn::Add(hn::Mul(r, pitch), pair));
        const auto bottomPair = taps.BytesAt(dw, hn::Add(hn::Mul(r1, pitch), pair));
        const auto t0 = hn::And(topPair, lowByte);
        const auto t1 = hn::And(hn::ShiftRight<8>(topPair), lowByte);
        const auto b0 = hn::And(bottomPair, lowByte);
        const auto b1 = hn::And(hn::ShiftRight<8>(bottomPair), lowByte);
        const auto weight = hn::Sub(hn::Sub(hn::Sub(k256i, s), q), p);
        const auto blended = hn::ShiftRight<8>(hn::Add(
            hn::Add(hn::Add(hn::Mul(weight, t0), hn::Mul(p, b1)), hn::Mul(q, b0)), hn::Mul(s, t1)));
        const auto value = hn::IfThenElse(hn::Lt(c, zeroWide), t0,
                                          hn::IfThenElse(hn::Gt(c, lastPair), t1, blended));
        hn::StoreU(hn::DemoteTo(dw8, hn::And(value, lowByte)), dw8, out + x0);
      }
    }

    for (; x0 < width; x0 += static_cast<int32_t>(lanes)) {
      const size_t count = std::min<size_t>(lanes, static_cast<size_t>(width - x0));
      pixelsFrom(x0, count, 0);

      for (size_t i = 0; i < count; ++i) {
        uint8_t* o = out + (x0 + static_cast<ptrdiff_t>(i)) * step;
        const uint8_t* top = RowAt(src, rs[i]) + plane;
        const int32_t col = cs[i];
        if (col < 0) {
          *o = top[0];
          continue;
        }
        if (col >= width - 1) {
          *o = top[static_cast<ptrdiff_t>(width - 1) * step];
          continue;
        }
        const uint8_t* bottom = RowAt(src, r1s[i]) + plane;
        const int32_t p = ps[i], q = qs[i], s = ss[i];
        const ptrdiff_t at = col * step;
        const int32_t value = ((256 - s - q - p) * top[at] + p * bottom[at + step] +
                               q * bottom[at] + s * top[at + step]) >>
                              8;
        *o = static_cast<uint8_t>(value);
      }
    }
  }
}

// The nearest warp's shifts are whole steps that depend on the cache entry alone, so they are
// rounded once per tile of rows and columns (each entry serves the tile's rows, a step apart)
// and the pixels only add, clamp and gather in int32 lanes.
constexpr int32_t kTileRows = 16;
constexpr int32_t kTileColumns = 256;
// A tile's entries, with room for the pair load's one extra entry and a whole vector more.
constexpr int32_t kRowSteps = 2 * kTileColumns + kTileRows + HWY_MAX_BYTES / 4 + 1;
constexpr int32_t kColumnSteps = kTileColumns + 2 * kTileRows + HWY_MAX_BYTES / 4 + 1;

template <bool kClamp>
void NearestRows(const ImageBuffer& src, const ImageBuffer& dst, const double* rowShift,
                 const double* columnShift, int32_t pixelBytes, int32_t y0, int32_t y1) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<int32_t, decltype(d)> d32;
  using VD = hn::Vec<decltype(d)>;
  const size_t lanes = hn::Lanes(d);
  const int32_t width = src.width;
  const int32_t height = src.height;
  const ptrdiff_t step = pixelBytes;
  const int32_t plane = pixelBytes == 4 ? 3 : 0;

  const auto maxShift = hn::Set(d, 1073741824.0);
  const auto minShift = hn::Set(d, -1073741824.0);
  const auto zero = hn::Zero(d);
  const auto half = hn::Set(d, 0.5);

  auto clampShift = [&](VD v) {
    if constexpr (!kClamp) return v;
    return hn::IfThenElse(hn::Gt(v, maxShift), maxShift,
                          hn::IfThenElse(hn::Lt(v, minShift), minShift, v));
  };
  // Half away from zero; within +-2^30 the int32 truncation is the int64 one.
  auto roundHalfAway = [&](VD v) {
    return hn::DemoteTo(d32, hn::IfThenElse(hn::Lt(v, zero), hn::Sub(v, half), hn::Add(v, half)));
  };
  // steps[i] = the rounded shift of cache[first + i] for i < count, zero up to `padded`.
  HWY_ALIGN double tail[kMaxLanes];
  auto roundEntries = [&](const double* cache, int64_t first, int32_t count, int32_t padded,
                          int32_t* steps) {
    int32_t i = 0;
    for (; i + static_cast<int32_t>(lanes) <= count; i += static_cast<int32_t>(lanes)) {
      hn::StoreU(roundHalfAway(clampShift(hn::LoadU(d, cache + first + i))), d32, steps + i);
    }
    if (i < count) {
      for (size_t k = 0; k < lanes; ++k) {
        tail[k] = i + static_cast<int32_t>(k) < count ? cache[first + i + k] : 0.0;
      }
      hn::StoreU(roundHalfAway(clampShift(hn::Load(d, tail))), d32, steps + i);
      i += static_cast<int32_t>(lanes);
    }
    for (; i < padded; ++i) steps[i] = 0;
  };

  const hn::ScalableTag<int32_t> dw;
  const int32_t wide = static_cast<int32_t>(hn::Lanes(dw));
  HWY_ALIGN int32_t rowSteps[kRowSteps], columnSteps[kColumnSteps];
  HWY_ALIGN int32_t rows[HWY_MAX_BYTES / 4], columns[HWY_MAX_BYTES / 4];
  const ByteTaps taps(src);
  const uint8_t* source = static_cast<const uint8_t*>(src.bits);
  const auto pitch = hn::Set(dw, src.stride);
  const auto zeroWide = hn::Zero(dw);
  const auto lastRow = hn::Set(dw, height - 1);
  const auto lastColumn = hn::Set(dw, width - 1);

  for (int32_t ya = y0; ya < y1; ya += kTileRows) {
    const int32_t yb = std::min(y1, ya + kTileRows);
    for (int32_t xa = 0; xa < width; xa += kTileColumns) {
      const int32_t xb = std::min(width, xa + kTileColumns);
      // Row y reads row entry height - 1 - y + 2x and column entry 2y + width - 1 - x.
      const int64_t rowFirst = static_cast<int64_t>(height) - yb + 2 * static_cast<int64_t>(xa);
      const int32_t rowCount =
          static_cast<int32_t>(height - 1 - ya + 2 * static_cast<int64_t>(xb - 1) - rowFirst + 1);
      const int64_t columnFirst = 2 * static_cast<int64_t>(ya) + width - xb;
      const int32_t columnCount =
          static_cast<int32_t>(2 * static_cast<int64_t>(yb - 1) + width - 1 - xa - columnFirst + 1);
      roundEntries(rowShift, rowFirst, rowCount, kRowSteps, rowSteps);
      roundEntries(columnShift, columnFirst, columnCount, kColumnSteps, columnSteps);

      for (int32_t y = ya; y < yb; ++y) {
        // The entries of the tile's first pixel in this row; pixel xa + i reads rowAt[2 * i]
        // and columnAt[-i].
        const int32_t* rowAt =
            rowSteps + (height - 1 - y + 2 * static_cast<int64_t>(xa) - rowFirst);
        const int32_t* columnAt =
            columnSteps + (2 * static_cast<int64_t>(y) + width - 1 - xa - columnFirst);
        uint8_t* out = RowAt(dst, y) + plane;
        const auto ys = hn::Set(dw, y);
        for (int32_t x0 = xa; x0 < xb; x0 += wide) {
          const int32_t count = std::min(wide, xb - x0);
          if (count < wide) {
            for (int32_t x = x0; x < x0 + count; ++x) {
              const int32_t i = x - xa;
              const int32_t row = std::min(std::max(y + rowAt[2 * i], 0), height - 1);
              const int32_t column = std::min(std::max(x + columnAt[-i], 0), width - 1);
              out[x * step] = RowAt(src, row)[column * step + plane];
            }
            continue;
          }
          // Every other row entry from 2 * x0 (the pair's second load reads one past the last
          // pixel's own, inside the padding), the column entries backwards from -x0.
#if HWY_TARGET != HWY_SCALAR
          const int32_t i = x0 - xa;
          const auto rowStep =
              hn::ConcatEven(dw, hn::LoadU(dw, rowAt + 2 * i + wide), hn::LoadU(dw, rowAt + 2 * i));
          const auto columnStep = hn::Reverse(dw, hn::LoadU(dw, columnAt - i - (wide - 1)));
#else
          const auto rowStep = hn::Set(dw, rowAt[2 * (x0 - xa)]);
          const auto columnStep = hn::Set(dw, columnAt[-(x0 - xa)]);
#endif
          // A shift of either sign can only cross the edge it points at, so clamping to both
          // edges is the one-sided clamp.
          const auto row = hn::Min(hn::Max(hn::Add(ys, rowStep), zeroWide), lastRow);
          const auto column =
              hn::Min(hn::Max(hn::Add(hn::Iota(dw, x0), columnStep), zeroWide), lastColumn);
          if (taps.usable()) {
            // Byte loads beat a gather here: one tap a pixel, and gathers are slow on some cores.
            hn::Store(hn::Add(hn::Mul(row, pitch), column), dw, rows);
            for (int32_t i = 0; i < wide; ++i) out[x0 + i] = source[rows[i]];
            continue;
          }
          hn::Store(row, dw, rows);
          hn::Store(column, dw, columns);
          for (int32_t i = 0; i < count; ++i) {
            out[(x0 + static_cast<ptrdiff_t>(i)) * step] =
                RowAt(src, rows[i])[columns[i] * step + plane];
          }
        }
      }
    }
  }
}

void SmoothCachedRows(const ImageBuffer& src, const ImageBuffer& dst, const double* rowShift,
                      const double* columnShift, int32_t pixelBytes, int32_t y0, int32_t y1,
                      bool clampShifts) {
  (clampShifts ? SmoothRows<true> : SmoothRows<false>)(src, dst, rowShift, columnShift, pixelBytes,
                                                       y0, y1);
}

void NearestCachedRows(const ImageBuffer& src, const ImageBuffer& dst, const double* rowShift,
                       const double* columnShift, int32_t pixelBytes, int32_t y0, int32_t y1,
                       bool clampShifts) {
  (clampShifts ? NearestRows<true> : NearestRows<false>)(src, dst, rowShift, columnShift,
                                                         pixelBytes, y0, y1);
}

}  // namespace lmx::ripple_detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lmx::ripple_detail {

// Loading the library applies the testing cap before any row is dispatched.
[[maybe_unused]] const bool kSimdCapped = simd::CapFromEnvironment();

HWY_EXPORT(SmoothCachedRows);
HWY_EXPORT(NearestCachedRows);

void WarpSmoothCachedRowsFast(const ImageBuffer& src, const ImageBuffer& dst,
                              const double* rowShift, const double* columnShift, int32_t pixelBytes,
                              int32_t y0, int32_t y1, bool clampShifts) {
  HWY_DYNAMIC_DISPATCH(SmoothCachedRows)
  (src, dst, rowShift, columnShift, pixelBytes, y0, y1, clampShifts);
}

void WarpNearestCachedRowsFast(const ImageBuffer& src, const ImageBuffer& dst,
                               const double* rowShift, const double* columnShift,
                               int32_t pixelBytes, int32_t y0, int32_t y1, bool clampShifts) {
  HWY_DYNAMIC_DISPATCH(NearestCachedRows)
  (src, dst, rowShift, columnShift, pixelBytes, y0, y1, clampShifts);
}

}  // namespace lmx::ripple_detail
#endif
