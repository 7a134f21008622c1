// The ripple warps over cached displacements, several pixels at a time: the double
// arithmetic of WarpSmoothRows and WarpNearestRows lane by lane (same operations, same order, same widths and
// truncations), then the taps (and the bilinear integer blend) pixel by pixel.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "flame/ripple_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// foreach_target re-includes this file once per target.
#include <hwy/highway.h>

#include "flame/ripple_internal.h"

HWY_BEFORE_NAMESPACE();
namespace lmx::ripple_detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Wide enough for the int32 lanes of any target's double vector.
constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);

void SmoothCachedRows(const ImageBuffer& src, const ImageBuffer& dst, const double* rowShift,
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
    return hn::IfThenElse(hn::Gt(v, maxShift), maxShift,
                          hn::IfThenElse(hn::Lt(v, minShift), minShift, v));
  };

  HWY_ALIGN int32_t rs[kMaxLanes], r1s[kMaxLanes], cs[kMaxLanes];
  HWY_ALIGN int32_t ps[kMaxLanes], qs[kMaxLanes], ss[kMaxLanes];
  HWY_ALIGN double tailRow[kMaxLanes], tailColumn[kMaxLanes];

  for (int32_t y = y0; y < y1; ++y) {
    // Pixel x reads rowBase[2x] and columnBase[-x].
    const double* rowBase = rowShift + (height - 1 - y);
    const double* columnBase = columnShift + (2 * static_cast<int64_t>(y) + width - 1);
    uint8_t* out = RowAt(dst, y) + plane;
    const auto ys = hn::Set(d, static_cast<double>(y));

    for (int32_t x0 = 0; x0 < width; x0 += static_cast<int32_t>(lanes)) {
      const size_t count = std::min<size_t>(lanes, static_cast<size_t>(width - x0));
      VD dRow, dCol;
      if (count == lanes) {
        dRow = hn::GatherIndex(d, rowBase + 2 * static_cast<int64_t>(x0), everyOther);
        dCol = hn::Reverse(d, hn::LoadU(d, columnBase - x0 - static_cast<ptrdiff_t>(lanes - 1)));
      } else {
        for (size_t i = 0; i < lanes; ++i) {
          tailRow[i] = i < count ? rowBase[2 * (static_cast<int64_t>(x0) + i)] : 0.0;
          tailColumn[i] = i < count ? columnBase[-(x0 + static_cast<ptrdiff_t>(i))] : 0.0;
        }
        dRow = hn::Load(d, tailRow);
        dCol = hn::Load(d, tailColumn);
      }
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
      hn::Store(r, d32, rs);
      hn::Store(r1, d32, r1s);
      hn::Store(c, d32, cs);
      hn::Store(hn::DemoteTo(d32, P), d32, ps);
      hn::Store(hn::DemoteTo(d32, hn::Sub(FR, P)), d32, qs);
      hn::Store(hn::DemoteTo(d32, hn::Sub(FC, P)), d32, ss);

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

void NearestCachedRows(const ImageBuffer& src, const ImageBuffer& dst, const double* rowShift,
                       const double* columnShift, int32_t pixelBytes, int32_t y0, int32_t y1) {
  const hn::ScalableTag<double> d;
  const hn::RebindToSigned<decltype(d)> d64;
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
  const auto zero32 = hn::Zero(d32);
  const auto lastRow = hn::Set(d32, height - 1);
  const auto lastColumn = hn::Set(d32, width - 1);
  const auto iota64 = hn::Iota(d64, 0);
  const auto everyOther = hn::Add(iota64, iota64);

  auto clampShift = [&](VD v) {
    return hn::IfThenElse(hn::Gt(v, maxShift), maxShift,
                          hn::IfThenElse(hn::Lt(v, minShift), minShift, v));
  };
  // Half away from zero; within +-2^30 the int32 truncation is the int64 one.
  auto roundHalfAway = [&](VD v) {
    return hn::DemoteTo(d32, hn::IfThenElse(hn::Lt(v, zero), hn::Sub(v, half), hn::Add(v, half)));
  };

  HWY_ALIGN int32_t rows[kMaxLanes], columns[kMaxLanes];
  HWY_ALIGN double tailRow[kMaxLanes], tailColumn[kMaxLanes];

  for (int32_t y = y0; y < y1; ++y) {
    const double* rowBase = rowShift + (height - 1 - y);
    const double* columnBase = columnShift + (2 * static_cast<int64_t>(y) + width - 1);
    uint8_t* out = RowAt(dst, y) + plane;
    const auto ys = hn::Set(d32, y);

    for (int32_t x0 = 0; x0 < width; x0 += static_cast<int32_t>(lanes)) {
      const size_t count = std::min<size_t>(lanes, static_cast<size_t>(width - x0));
      VD dRow, dCol;
      if (count == lanes) {
        dRow = hn::GatherIndex(d, rowBase + 2 * static_cast<int64_t>(x0), everyOther);
        dCol = hn::Reverse(d, hn::LoadU(d, columnBase - x0 - static_cast<ptrdiff_t>(lanes - 1)));
      } else {
        for (size_t i = 0; i < lanes; ++i) {
          tailRow[i] = i < count ? rowBase[2 * (static_cast<int64_t>(x0) + i)] : 0.0;
          tailColumn[i] = i < count ? columnBase[-(x0 + static_cast<ptrdiff_t>(i))] : 0.0;
        }
        dRow = hn::Load(d, tailRow);
        dCol = hn::Load(d, tailColumn);
      }
      // A shift of either sign can only cross the edge it points at, so clamping to both
      // edges is the one-sided clamp.
      const auto sy = hn::Add(ys, roundHalfAway(clampShift(dRow)));
      const auto sx = hn::Add(hn::Iota(d32, x0), roundHalfAway(clampShift(dCol)));
      hn::Store(hn::Min(hn::Max(sy, zero32), lastRow), d32, rows);
      hn::Store(hn::Min(hn::Max(sx, zero32), lastColumn), d32, columns);
      for (size_t i = 0; i < count; ++i) {
        out[(x0 + static_cast<ptrdiff_t>(i)) * step] =
            RowAt(src, rows[i])[columns[i] * step + plane];
      }
    }
  }
}

}  // namespace lmx::ripple_detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lmx::ripple_detail {

HWY_EXPORT(SmoothCachedRows);
HWY_EXPORT(NearestCachedRows);

void WarpSmoothCachedRowsFast(const ImageBuffer& src, const ImageBuffer& dst,
                              const double* rowShift, const double* columnShift,
                              int32_t pixelBytes, int32_t y0, int32_t y1) {
  HWY_DYNAMIC_DISPATCH(SmoothCachedRows)(src, dst, rowShift, columnShift, pixelBytes, y0, y1);
}

void WarpNearestCachedRowsFast(const ImageBuffer& src, const ImageBuffer& dst,
                               const double* rowShift, const double* columnShift,
                               int32_t pixelBytes, int32_t y0, int32_t y1) {
  HWY_DYNAMIC_DISPATCH(NearestCachedRows)(src, dst, rowShift, columnShift, pixelBytes, y0, y1);
}

}  // namespace lmx::ripple_detail
#endif
