/*
 * Reads, writes and blends the effect's parameters inside blocks that the host owns. PrepareBlock
 * finds or grows a block that is about to be written, while LocatePayload finds the payload of a
 * filled block through its own dataOffset; both check sizes before handing out a pointer.
 * LoadBlocks copies the payloads into the module-wide current parameters, and WriteDefaultBlocks
 * writes those out as the defaults. The pointers lead into host memory and hold only until the
 * holder's next SetSize.
 */
#include "module/param_blocks.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "module/module_state.h"
#include "module/module_text.h"
#include "platform/strings.h"
#include "resources/resources.h"

namespace lmx {

namespace {
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
}  // namespace

FireGlobalParams currentGlobalParams = kDefaultGlobalParams;
FireKeyParams currentKeyParams = kDefaultKeyParams;

namespace {

// A byte copy, since the block may lie at an address not aligned for a 32-bit read.
uint32_t ReadU32(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

void WriteU32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, sizeof v); }

// GetBlock, GetSize (grown to `holderSize` when smaller), and a final check that the
// `writeBytes` that will be written lie inside the holder.
HRESULT PrepareBlock(IParamBlockHolder* holder, uint32_t holderSize, uint32_t writeBytes,
                     uint8_t** out) {
  ParamBlock* block = nullptr;
  HRESULT hr = holder->GetBlock(&block);
  if (FAILED(hr)) return hr;
  uint32_t size = 0;
  hr = holder->GetSize(&size);
  if (FAILED(hr)) return hr;
  // A holder that is already larger is not shrunk.
  if (size < holderSize) {
    hr = holder->SetSize(holderSize);
    if (FAILED(hr)) return hr;
    block = nullptr;
    hr = holder->GetBlock(&block);  // the block may have moved
    if (FAILED(hr)) return hr;
    size = 0;
    hr = holder->GetSize(&size);
    if (FAILED(hr)) return hr;
  }
  // The size was asked again after growing, so a holder that reported success without growing is
  // refused here.
  if (block == nullptr || size < writeBytes) return E_INVALIDARG;
  *out = reinterpret_cast<uint8_t*>(block);
  return S_OK;
}

void WriteHeader(uint8_t* block, uint32_t size, uint32_t dataOffset) {
  WriteU32(block, size);
  WriteU32(block + 4, dataOffset);
  std::memcpy(block + 8, &CLSID_LmxFire, sizeof(GUID));
}

// String 100 as UTF-16, cut to the units the block's name field holds.
void WriteEffectName(uint8_t* block) {
  WCHAR wide[MAX_PATH] = {};
  const int units = LoadModuleText(IDS_EFFECT_NAME, wide, kBlockNameUnits - 1);
  // units + 1 takes the terminator along; the rest of the name field keeps its old bytes.
  std::memcpy(block + kBlockNameOffset, wide, static_cast<size_t>(units + 1) * sizeof(WCHAR));
}

// u * a + t * b in double, truncated; NaN becomes 0 and the int32 range bounds the rest.
int32_t Blend(double u, double t, double a, double b) {
  double r = u * a + t * b;
  if (std::isnan(r)) return 0;
  // Bounded before the cast, since converting an out-of-range double is undefined. With u 0.75, t
  // 0.25, a 10 and b 15 the sum 11.25 gives 11; a sum of -11.25 gives -11.
  if (r <= static_cast<double>(kIntMin)) return kIntMin;
  if (r >= static_cast<double>(kIntMax)) return kIntMax;
  return static_cast<int32_t>(r);
}

}  // namespace

HRESULT LocatePayload(IParamBlockHolder* holder, uint32_t payloadBytes, uint8_t** payload) {
  if (holder == nullptr) return E_INVALIDARG;
  ParamBlock* block = nullptr;
  HRESULT hr = holder->GetBlock(&block);
  if (FAILED(hr)) return hr;
  if (block == nullptr) return E_INVALIDARG;
  uint32_t size = 0;
  hr = holder->GetSize(&size);
  if (FAILED(hr)) return hr;
  // The header itself must be readable before dataOffset can be trusted.
  if (size < 8) return E_INVALIDARG;
  auto* bytes = reinterpret_cast<uint8_t*>(block);
  uint64_t offset = ReadU32(bytes + 4);
  // Summed in 64 bits: in 32 bits an offset of 0xFFFFFFF0 plus 32 bytes would wrap to 16 and pass.
  if (offset + payloadBytes > size) return E_INVALIDARG;
  *payload = bytes + offset;
  return S_OK;
}

HRESULT WriteDefaultBlocks(IParamBlockHolder* global, IParamBlockHolder* key) {
  if (global == nullptr || key == nullptr) return E_POINTER;
  uint8_t* block = nullptr;
  HRESULT hr = PrepareBlock(global, kGlobalHolderSize, kGlobalBlockSize, &block);
  if (FAILED(hr)) return hr;
  WriteHeader(block, kGlobalBlockSize, kGlobalDataOffset);
  WriteEffectName(block);
  std::memcpy(block + kGlobalDataOffset, &currentGlobalParams, sizeof(FireGlobalParams));

  hr = PrepareBlock(key, kKeyHolderSize, kKeyBlockSize, &block);
  if (FAILED(hr)) return hr;
  WriteHeader(block, kKeyBlockSize, kKeyDataOffset);
  std::memcpy(block + kKeyDataOffset, &currentKeyParams, sizeof(FireKeyParams));
  return S_OK;
}

HRESULT LoadBlocks(IParamBlockHolder* global, IParamBlockHolder* key, FireParamRefs* refs) {
  if (global == nullptr || key == nullptr || refs == nullptr) return E_POINTER;
  uint8_t* payload = nullptr;
  HRESULT hr = LocatePayload(global, sizeof(FireGlobalParams), &payload);
  if (FAILED(hr)) return hr;
  refs->global = reinterpret_cast<FireGlobalParams*>(payload);
  hr = LocatePayload(key, sizeof(FireKeyParams), &payload);
  if (FAILED(hr)) return hr;
  refs->key = reinterpret_cast<FireKeyParams*>(payload);
  // Copied only once both payloads are found, so a failed load cannot pair a new global record
  // with an old key record.
  std::memcpy(&currentGlobalParams, refs->global, sizeof(FireGlobalParams));
  std::memcpy(&currentKeyParams, refs->key, sizeof(FireKeyParams));
  return S_OK;
}

HRESULT InterpolateKeyBlocks(IParamBlockHolder* keyA, IParamBlockHolder* keyB, float t,
                             IParamBlockHolder* keyOut) {
  if (keyA == nullptr || keyB == nullptr || keyOut == nullptr) return E_POINTER;
  uint8_t* pa = nullptr;
  uint8_t* pb = nullptr;
  uint8_t* po = nullptr;
  // All three payloads are located before anything is written, so a failure leaves Out untouched.
  HRESULT hr = LocatePayload(keyA, sizeof(FireKeyParams), &pa);
  if (FAILED(hr)) return hr;
  hr = LocatePayload(keyB, sizeof(FireKeyParams), &pb);
  if (FAILED(hr)) return hr;
  hr = LocatePayload(keyOut, sizeof(FireKeyParams), &po);
  if (FAILED(hr)) return hr;

  // Local copies: Out may share its block with A or B.
  uint8_t a[sizeof(FireKeyParams)];
  uint8_t b[sizeof(FireKeyParams)];
  std::memcpy(a, pa, sizeof a);
  std::memcpy(b, pb, sizeof b);
  // t is not clamped: a value outside 0 to 1 extrapolates.
  const double td = t;
  const double u = 1.0 - td;
  for (const ParamInfo& p : kParamTable) {
    // Offsets of the other record's fields mean nothing inside a key payload.
    if (p.record != ParamRecord::kKey) continue;
    if (p.kind == ParamKind::kInt) {
      int32_t va, vb;
      std::memcpy(&va, a + p.offset, sizeof va);
      std::memcpy(&vb, b + p.offset, sizeof vb);
      int32_t r = Blend(u, td, va, vb);
      std::memcpy(po + p.offset, &r, sizeof r);
    } else {
      // Colour channels blend one by one: 100 and 201 at t 0.5 give 150.5, stored as 150.
      for (uint32_t c = 0; c < sizeof(BgrColor); ++c) {
        int32_t r = Blend(u, td, a[p.offset + c], b[p.offset + c]);
        po[p.offset + c] = static_cast<uint8_t>(r & 0xFF);
      }
    }
  }
  return S_OK;
}

}  // namespace lmx
