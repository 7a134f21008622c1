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

// table[v] in every lane of v.
template <class D>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<D> LookUpBytes(D d, const uint8_t* table,
                                                  hwy::HWY_NAMESPACE::Vec<D> v) {
  namespace hn = hwy::HWY_NAMESPACE;
  const auto low = hn::And(v, hn::Set(d, 0x0F));
  const auto high = hn::And(v, hn::Set(d, 0xF0));
  auto out = hn::Zero(d);
  for (int block = 0; block < 16; ++block) {
    const auto entries = hn::TableLookupBytes(hn::LoadDup128(d, table + 16 * block), low);
    out = hn::IfThenElse(hn::Eq(high, hn::Set(d, static_cast<uint8_t>(16 * block))), entries, out);
  }
  return out;
}

}  // namespace lmx::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
