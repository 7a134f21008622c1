#include "host/param_block_holder.h"

#include <algorithm>
#include <cstring>

#include "platform/com.h"

namespace lmx::host {

LMX_HOST_QUERY(ParamBlockHolder, IParamBlockHolder)

// A fresh holder has room for a header only; the effect grows it.
ParamBlockHolder::ParamBlockHolder() : bytes_(sizeof(ParamBlock), 0) {}

HRESULT ParamBlockHolder::GetBlock(ParamBlock** block) {
  if (!block) return E_POINTER;
  *block = reinterpret_cast<ParamBlock*>(bytes_.data());
  return S_OK;
}

HRESULT ParamBlockHolder::GetSize(uint32_t* size) {
  if (!size) return E_POINTER;
  *size = static_cast<uint32_t>(bytes_.size());
  return S_OK;
}

HRESULT ParamBlockHolder::SetSize(uint32_t size) {
  // Blocks are a few dozen bytes; anything huge is a mistake, not a request.
  if (size < sizeof(ParamBlock) || size > (1u << 20)) return E_INVALIDARG;
  std::vector<uint8_t> moved(size, 0);
  std::memcpy(moved.data(), bytes_.data(), std::min<size_t>(size, bytes_.size()));
  bytes_.swap(moved);  // a new address, as a real reallocation may give
  return S_OK;
}

uint8_t* ParamBlockHolder::Payload(uint32_t* available) {
  ParamBlock header;
  std::memcpy(&header, bytes_.data(), sizeof header);
  if (header.dataOffset > bytes_.size()) return nullptr;
  *available = static_cast<uint32_t>(bytes_.size() - header.dataOffset);
  return bytes_.data() + header.dataOffset;
}

}  // namespace lmx::host
