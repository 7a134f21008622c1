#include "host/param_store.h"

#include <iterator>

#include "platform/com.h"

namespace lmx::host {

LMX_HOST_QUERY(ParamStore, IParamStore)

ParamStore::Instance* ParamStore::Find(int32_t instanceId) {
  auto it = instances_.find(instanceId);
  return it == instances_.end() ? nullptr : &it->second;
}

HRESULT ParamStore::AddInstance(int32_t instanceId, IImagePlugin* effect) {
  if (!effect) return E_POINTER;
  Instance& in = instances_[instanceId];
  in.effect = effect;
  in.global = std::make_unique<ParamBlockHolder>();
  auto key = std::make_unique<ParamBlockHolder>();
  HRESULT hr = effect->GetDefaultBlocks(in.global.get(), key.get());
  if (FAILED(hr)) {
    instances_.erase(instanceId);
    return hr;
  }
  in.current = key.get();
  in.keys[0] = std::move(key);
  in.between = std::make_unique<ParamBlockHolder>();
  return S_OK;
}

ParamBlockHolder* ParamStore::Global(int32_t instanceId) {
  Instance* in = Find(instanceId);
  return in ? in->global.get() : nullptr;
}

std::vector<int32_t> ParamStore::KeyFrames(int32_t instanceId) {
  std::vector<int32_t> frames;
  if (Instance* in = Find(instanceId)) {
    for (const auto& [frame, holder] : in->keys) frames.push_back(frame);
  }
  return frames;
}

HRESULT ParamStore::KeyAt(int32_t instanceId, int32_t frame, ParamBlockHolder** key) {
  Instance* in = Find(instanceId);
  if (!in || !key) return E_INVALIDARG;
  auto it = in->keys.find(frame);
  if (it == in->keys.end()) {
    // The effect writes a new key frame; a scratch global keeps the real one untouched.
    auto created = std::make_unique<ParamBlockHolder>();
    ParamBlockHolder scratch;
    HRESULT hr = in->effect->GetDefaultBlocks(&scratch, created.get());
    if (FAILED(hr)) return hr;
    it = in->keys.emplace(frame, std::move(created)).first;
  }
  *key = it->second.get();
  return S_OK;
}

HRESULT ParamStore::PrepareFrame(int32_t instanceId, int32_t frame) {
  Instance* in = Find(instanceId);
  if (!in || in->keys.empty()) return E_INVALIDARG;
  in->currentFrame = frame;
  auto after = in->keys.lower_bound(frame);
  if (after != in->keys.end() && after->first == frame) {
    in->current = after->second.get();
    return S_OK;
  }
  if (after == in->keys.begin()) {
    in->current = after->second.get();
    return S_OK;
  }
  auto before = std::prev(after);
  if (after == in->keys.end()) {
    in->current = before->second.get();
    return S_OK;
  }
  // The header comes from the earlier key; the effect blends the payload.
  in->between->CopyFrom(*before->second);
  const float t =
      static_cast<float>(frame - before->first) / static_cast<float>(after->first - before->first);
  HRESULT hr = in->effect->InterpolateBlocks(nullptr, before->second.get(), after->second.get(), t,
                                             in->between.get());
  if (FAILED(hr)) return hr;
  in->current = in->between.get();
  return S_OK;
}

HRESULT ParamStore::GetBlocks(int32_t instanceId, IParamBlockHolder** global,
                              IParamBlockHolder** key) {
  if (!global || !key) return E_POINTER;
  Instance* in = Find(instanceId);
  if (!in) {
    *global = nullptr;
    *key = nullptr;
    return E_INVALIDARG;
  }
  *global = in->global.get();
  *key = in->current;
  return S_OK;
}

HRESULT ParamStore::BeginEdit(int32_t instanceId, IParamBlockHolder** global,
                              IParamBlockHolder** key) {
  Instance* in = Find(instanceId);
  if (!in) return E_INVALIDARG;
  if (global) *global = in->global.get();
  if (key) {
    // Editing a frame between keys makes it a key frame of its own.
    if (in->current == in->between.get()) {
      auto made = std::make_unique<ParamBlockHolder>();
      made->CopyFrom(*in->between);
      in->current = made.get();
      in->keys[in->currentFrame] = std::move(made);
    }
    *key = in->current;
  }
  return S_OK;
}

HRESULT ParamStore::EndEdit(int32_t instanceId, IParamBlockHolder*, IParamBlockHolder*) {
  return Find(instanceId) ? S_OK : E_INVALIDARG;
}

}  // namespace lmx::host
