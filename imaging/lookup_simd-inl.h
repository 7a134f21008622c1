// A 256-entry byte table applied to whole vectors: sixteen 16-byte lookups by the low half of
// each byte, the one whose block matches the high half kept. Included by the vector files
// once per target, inside their HWY_NAMESPACE.
#if defined(LMX_IMAGING_LOOKUP_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef LMX_IMAGING_LOOKUP_SIMD_INL_H_
#undef LMX_IMAGING_LOOKUP_SIMD_INL_H_
#else
#define LMX_IMAGING_LOOKUP_SIMD_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace lmx::HWY_NAMESPACE {

// out[t] = tables[t][v] in every lane of v, for kTables tables of 256 entries (each 16-byte
// aligned); the block choice is shared by the tables.
template <int kTables, class D>
HWY_INLINE void LookUpBytesIn(D d, const uint8_t* const* tables, hwy::HWY_NAMESPACE::Vec<D> v,
                              hwy::HWY_NAMESPACE::Vec<D>* out) {
  namespace hn = hwy::HWY_NAMESPACE;
  const auto low = hn::And(v, hn::Set(d, 0x0F));
  const auto high = hn::And(v, hn::Set(d, 0xF0));
  for (int t = 0; t < kTables; ++t) out[t] = hn::Zero(d);
  for (int block = 0; block < 16; ++block) {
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
