// The parameter blocks of every effect instance, with their key frames.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "abi/interfaces.h"
#include "host/host_unknown.h"
#include "host/param_block_holder.h"

namespace lmx::host {

// The parameter blocks of effect instances: one global block and key frames per instance,
// and the block of the frame being rendered, which the effect interpolates between keys.
class ParamStore final : public IParamStore {
 public:
  LMX_HOST_OWNED_UNKNOWN
  STDMETHOD(GetBlocks)
  (int32_t instanceId, IParamBlockHolder** global, IParamBlockHolder** key) override;
  STDMETHOD(BeginEdit)
  (int32_t instanceId, IParamBlockHolder** global, IParamBlockHolder** key) override;
  STDMETHOD(EndEdit)
  (int32_t instanceId, IParamBlockHolder* global, IParamBlockHolder* key) override;

  // Creates the instance's global block and its key frame 0 from the effect's defaults.
  HRESULT AddInstance(int32_t instanceId, IImagePlugin* effect);
  // A key frame at `frame` (created from the defaults if new) for the instance.
  HRESULT KeyAt(int32_t instanceId, int32_t frame, ParamBlockHolder** key);
  ParamBlockHolder* Global(int32_t instanceId);
  std::vector<int32_t> KeyFrames(int32_t instanceId);
  // Picks or interpolates the key block that GetBlocks hands out for `frame`.
  HRESULT PrepareFrame(int32_t instanceId, int32_t frame);

 private:
  struct Instance {
    IImagePlugin* effect = nullptr;
    std::unique_ptr<ParamBlockHolder> global;
    std::map<int32_t, std::unique_ptr<ParamBlockHolder>> keys;
    std::unique_ptr<ParamBlockHolder> between;  // the interpolated block of the frame
    ParamBlockHolder* current = nullptr;
    int32_t currentFrame = 0;
  };
  Instance* Find(int32_t instanceId);
  volatile LONG refs_ = 1;
  std::map<int32_t, Instance> instances_;
};

}  // namespace lmx::host
