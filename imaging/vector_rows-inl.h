// Pieces the vector rows share, compiled once per target: byte tables applied to whole
// vectors, and the exact integer division of the lanes.
#if defined(LMX_IMAGING_VECTOR_ROWS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef LMX_IMAGING_VECTOR_ROWS_INL_H_
#undef LMX_IMAGING_VECTOR_ROWS_INL_H_
#else
#define LMX_IMAGING_VECTOR_ROWS_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace lmx::HWY_NAMESPACE {

// floor(n / divisor) in int32 lanes, for 0 <= n, n + 2 * divisor < 2^31 and quotients below
// 2^20. The float estimate is off by less than one (three roundings of relative 2^-24 each on
// a quotient below 2^20), so its truncation is the quotient or a neighbour, and one exact
// step each way corrects it.
template <class D>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<D> DivideExactly(
    D d, hwy::HWY_NAMESPACE::Vec<D> n, hwy::HWY_NAMESPACE::Vec<D> divisor,
    hwy::HWY_NAMESPACE::Vec<hwy::HWY_NAMESPACE::Rebind<float, D>> inverse) {
  namespace hn = hwy::HWY_NAMESPACE;
  const hn::Rebind<float, D> df;
  auto q = hn::ConvertTo(d, hn::Mul(hn::ConvertTo(df, n), inverse));
  const auto product = hn::Mul(q, divisor);
  q = hn::IfThenElse(hn::Gt(product, n), hn::Sub(q, hn::Set(d, 1)), q);
  q = hn::IfThenElse(hn::Gt(hn::Add(product, divisor), n), q, hn::Add(q, hn::Set(d, 1)));
  return q;
}

// A 256-entry byte table applied to whole vectors: sixteen 16-byte lookups by the low half of
// each byte, the one whose block matches the high half kept.
// out[t] = tables[t][v] in every lane of v, for kTables tables of 256 entries (each 16-byte
// aligned); the block choice is shared by the tables. Every lane of v is below 16 * blocks.
template <int kTables, class D>
HWY_INLINE void LookUpBytesIn(D d, const uint8_t* const* tables, hwy::HWY_NAMESPACE::Vec<D> v,
                              hwy::HWY_NAMESPACE::Vec<D>* out, int blocks = 16) {
  namespace hn = hwy::HWY_NAMESPACE;
  const auto low = hn::And(v, hn::Set(d, 0x0F));
  const auto high = hn::And(v, hn::Set(d, 0xF0));
  for (int t = 0; t < kTables; ++t) out[t] = hn::Zero(d);
  for (int block = 0; block < blocks; ++block) {
    const auto here = hn::Eq(high, hn::Set(d, static_cast<uint8_t>(16 * block)));
    for (int t = 0; t < kTables; ++t) {
      const auto entries = hn::TableLookupBytes(hn::LoadDup128(d, tables[t] + 16 * block), low);
      out[t] = hn::IfThenElse(here, entries, out[t]);
    }
  }
}

// table[v] in every lane of v.
template <class D>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<D> LookUpBytes(D d, const uint8_t* table,
                                                  hwy::HWY_NAMESPACE::Vec<D> v) {
  hwy::HWY_NAMESPACE::Vec<D> out[1];
  LookUpBytesIn<1>(d, &table, v, out);
  return out[0];
}

}  // namespace lmx::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
