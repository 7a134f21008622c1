// Row kernels of the filters and mask operations, several pixels at a time. Each gives the
// bytes of its plain loop (kept beside it as the reference) for every input.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/filters_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// foreach_target re-includes this file once per target.
#include <hwy/highway.h>

#include "imaging/filters_internal.h"

HWY_BEFORE_NAMESPACE();
namespace lmx::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// floor(n / divisor) for 0 <= n < 2^24: the float estimate is within 1e-4 of n / divisor
// (n and the quotient are at most 2^24 and 255, the two roundings relative 2^-24 each), so its
// truncation is the quotient or one of its neighbours, and one step each way corrects it.
template <class D, class V>
HWY_INLINE V DivideExactly(D d, V n, V divisor, hn::Vec<hn::Rebind<float, D>> inverse) {
  const hn::Rebind<float, D> df;
  auto q = hn::ConvertTo(d, hn::Mul(hn::ConvertTo(df, n), inverse));
  const auto product = hn::Mul(q, divisor);
  q = hn::IfThenElse(hn::Gt(product, n), hn::Sub(q, hn::Set(d, 1)), q);
  q = hn::IfThenElse(hn::Gt(hn::Add(product, divisor), n), q, hn::Add(q, hn::Set(d, 1)));
  return q;
}

void BlurRow(const int32_t* columns, int32_t window, uint32_t area, uint8_t* out,
             int32_t count) {
  const hn::ScalableTag<int32_t> d;
  const hn::Rebind<uint8_t, decltype(d)> d8;
  const hn::Rebind<float, decltype(d)> df;
  const int32_t lanes = static_cast<int32_t>(hn::Lanes(d));
  const auto divisor = hn::Set(d, static_cast<int32_t>(area));
  const auto inverse = hn::Set(df, 1.0f / static_cast<float>(area));
  int32_t x = 0;
  for (; x + lanes <= count; x += lanes) {
    auto sum = hn::LoadU(d, columns + x);
    for (int32_t i = 1; i < window; ++i) sum = hn::Add(sum, hn::LoadU(d, columns + x + i));
    hn::StoreU(hn::DemoteTo(d8, DivideExactly(d, sum, divisor, inverse)), d8, out + x);
  }
  for (; x < count; ++x) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < window; ++i) sum += static_cast<uint32_t>(columns[x + i]);
    out[x] = static_cast<uint8_t>(sum / area);
  }
}

}  // namespace lmx::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lmx::detail {

HWY_EXPORT(BlurRow);

void BlurRowFast(const int32_t* columns, int32_t window, uint32_t area, uint8_t* out,
                 int32_t count) {
  HWY_DYNAMIC_DISPATCH(BlurRow)(columns, window, area, out, count);
}

}  // namespace lmx::detail
#endif
