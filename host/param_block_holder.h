// One parameter block, as the effect reads and resizes it.
#pragma once

#include <cstdint>
#include <vector>

#include "abi/interfaces.h"
#include "host/host_unknown.h"

namespace lmx::host {

// A block of bytes that SetSize really reallocates, so the block can move.
class ParamBlockHolder final : public IParamBlockHolder {
 public:
  ParamBlockHolder();
  LMX_HOST_OWNED_UNKNOWN
  STDMETHOD(GetBlock)(ParamBlock** block) override;
  STDMETHOD(GetSize)(uint32_t* size) override;
  STDMETHOD(SetSize)(uint32_t size) override;

  // The payload at the block's own dataOffset, with the bytes available behind it; null when
  // the header points outside the block.
  uint8_t* Payload(uint32_t* available);
  void CopyFrom(const ParamBlockHolder& other) { bytes_ = other.bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  volatile LONG refs_ = 1;
  std::vector<uint8_t> bytes_;
};

}  // namespace lmx::host
