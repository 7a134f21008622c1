// Pieces of the filters that tests and benchmarks reach directly.
#pragma once

#include <cstdint>

#include "imaging/image_buffer.h"
#include "imaging/progress_meter.h"

namespace lmx::detail {

// Exact floor(n / d) for 0 <= n <= 255 * d and 1 <= d <= kMaxFastDivisor, by one multiply:
// with m = ceil(2^40 / d) the error n * (m - 2^40 / d) / 2^40 stays below 255 * d / 2^40,
// which is less than 1 / d while d^2 < 2^40 / 255 (d <= 65025, that is a window of 255).
class WindowDivider {
 public:
  static constexpr uint32_t kMaxFastDivisor = 255u * 255u;

  explicit WindowDivider(uint32_t divisor)
      : multiplier_(((uint64_t{1} << 40) + divisor - 1) / divisor) {}

  uint32_t operator()(uint32_t n) const { return static_cast<uint32_t>((n * multiplier_) >> 40); }

 private:
  uint64_t multiplier_;
};

// The largest window the vector rows of the blur take (the pipelines ask for at most 21).
constexpr int32_t kMaxVectorBlurWindow = 33;

// One row of the blur from its column sums: out[x] = (columns[x] + ... +
// columns[x + window - 1]) / area for x < count, every sum below 2^24. On the best vector
// target of the machine.
void BlurRowFast(const int32_t* columns, int32_t window, uint32_t area, uint8_t* out,
                 int32_t count);

// out[x] = min(a[x], b[x]) for x < count; out may be a or b. On the best vector target.
void MinRowFast(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t count);

// The widest window the erosion takes row by row in vector passes.
constexpr int32_t kMaxDirectVectorErodeWindow = 9;

// out[x] = min(rows[0][x], ..., rows[count - 1][x]) for x < width, 1 <= count; and
// out[x] = min(padded[x], ..., padded[x + window - 1]) for x < count. On the best vector
// target.
void MinOfRowsFast(const uint8_t* const* rows, int32_t count, uint8_t* out, size_t width);
void WindowMinRowFast(const uint8_t* padded, int32_t window, uint8_t* out, size_t count);

// value[x] = mask[x] != 0 ? table[value[x]] : 0 for x < count. On the best vector target.
void StretchRowFast(uint8_t* value, const uint8_t* mask, int32_t count, const uint8_t* table);

// StretchMaskLevels with the per-pixel rows only.
HRESULT StretchMaskLevelsScalar(const ImageBuffer* image, const ImageBuffer* mask, int32_t amount,
                                ProgressMeter* meter);

// BoxBlurMask with the per-pixel rows only: the reference of the vector rows.
HRESULT BoxBlurMaskScalar(const ImageBuffer* source, const ImageBuffer* destination, int32_t radius,
                          ProgressMeter* meter);

// The square minimum as written: column minima into a padded line, then the window over the
// line, about 2n comparisons per pixel. The reference for the fast version.
HRESULT ErodeMaskDirect(const ImageBuffer* source, const ImageBuffer* destination, int32_t size,
                        ProgressMeter* meter);

// The same minimum, separable, with running block minima (van Herk / Gil-Werman) in both
// directions: a bounded number of comparisons per pixel whatever the window.
HRESULT ErodeMaskFast(const ImageBuffer* source, const ImageBuffer* destination, int32_t size,
                      ProgressMeter* meter);

}  // namespace lmx::detail
