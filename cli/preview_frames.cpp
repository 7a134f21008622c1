#include "cli/preview_frames.h"

#include <algorithm>

#include "cli/render_workers.h"
#include "host/error_service.h"
#include "host/memory_budget.h"
#include "host/session.h"
#include "platform/com.h"
#include "platform/memory_limit.h"

namespace lmx::cli {

void KeepFrame(FrameCache* cache, size_t* bytes, size_t cap,
               std::shared_ptr<const ShownFrame> shown, int32_t wanted, int32_t first,
               int32_t last) {
  const int32_t frame = shown->frame;
  auto old = cache->find(frame);
  if (old != cache->end()) *bytes -= old->second->pixels.size() * sizeof(uint32_t);
  *bytes += shown->pixels.size() * sizeof(uint32_t);
  (*cache)[frame] = std::move(shown);
  const int64_t count = int64_t{last} - first + 1;
  while (*bytes > cap && cache->size() > 1) {
    // The loop from `wanted` reaches this one last; a window showing it keeps its own copy.
    auto last = cache->end();
    int64_t farthest = -1;
    for (auto it = cache->begin(); it != cache->end(); ++it) {
      if (it->first == frame) continue;
      const int64_t ahead = ((int64_t{it->first} - wanted) % count + count) % count;
      if (ahead > farthest) {
        farthest = ahead;
        last = it;
      }
    }
    *bytes -= last->second->pixels.size() * sizeof(uint32_t);
    cache->erase(last);
  }
}

size_t PreviewCacheBytes(int32_t width, int32_t height) {
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t frame = pixels * sizeof(uint32_t);
  const uint64_t rendering = host::kProcessBytes + pixels * host::kRenderBytesPerPixel;
  const uint64_t limit = MemoryLimit();
  const uint64_t room = limit > rendering ? limit - rendering : 0;
  return static_cast<size_t>(
      std::max<uint64_t>(std::min<uint64_t>(room, PreviewFrames::kCacheBytes), frame));
}

namespace {

// The squares image editors show transparency on: 8 pixels, light and mid grey.
constexpr int32_t kChecker = 8;
constexpr uint8_t kCheckerLight = 0xCC, kCheckerDark = 0x99;

host::Picture OverCheckerboard(const host::Picture& rgba) {
  host::Picture out(rgba.width, rgba.height, 24);
  for (int32_t y = 0; y < rgba.height; ++y) {
    const uint8_t* in = rgba.Row(y);
    uint8_t* o = out.Row(y);
    for (int32_t x = 0; x < rgba.width; ++x, in += 4, o += 3) {
      const int back = ((x / kChecker + y / kChecker) & 1) ? kCheckerDark : kCheckerLight;
      const int a = in[3];
      for (int c = 0; c < 3; ++c)
        o[c] = static_cast<uint8_t>((in[c] * a + back * (255 - a) + 127) / 255);
    }
  }
  return out;
}

// Key frames the clip did not have yet, each from the effect's defaults as a fresh process
// makes it. The effect makes a key frame from its current parameters, which the panel's effect
// object, sharing the module, has set to what the panel shows.
HRESULT AddKeyFrames(const std::vector<KeyFrame>& keys, host::HostSession* session) {
  const std::vector<int32_t> had = session->store().KeyFrames(host::HostSession::kInstanceId);
  std::vector<host::ParamValue> defaults;
  for (const host::ParamField& field : host::ParamFields()) {
    if (field.keyable()) defaults.push_back(host::DefaultValue(field));
  }
  for (const KeyFrame& key : keys) {
    if (std::find(had.begin(), had.end(), key.frame) != had.end()) continue;
    HRESULT hr = session->SetParams(defaults, key.frame);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The key block the store handed the effect for the frame just burnt.
HRESULT CopyFrameKey(host::HostSession* session, std::vector<uint8_t>* bytes) {
  IParamBlockHolder* global = nullptr;
  IParamBlockHolder* key = nullptr;
  HRESULT hr = session->store().GetBlocks(host::HostSession::kInstanceId, &global, &key);
  if (FAILED(hr)) return hr;
  ParamBlock* block = nullptr;
  uint32_t size = 0;
  if (!key || FAILED(key->GetBlock(&block)) || FAILED(key->GetSize(&size)) || !block) return E_FAIL;
  const auto* start = reinterpret_cast<const uint8_t*>(block);
  bytes->assign(start, start + size);
  return S_OK;
}

}  // namespace

void ToShownPixels(const host::Picture& picture, bool hasAlpha, const uint8_t background[3],
                   std::vector<uint32_t>* pixels, bool checkerboard) {
  const host::Picture flat =
      picture.bitsPerPixel != 32 ? picture
      : hasAlpha && checkerboard ? OverCheckerboard(picture)
      : hasAlpha ? host::FlattenOver(picture, background[0], background[1], background[2])
                 : host::ConvertPicture(picture, 24);
  pixels->resize(static_cast<size_t>(flat.width) * static_cast<size_t>(flat.height));
  uint32_t* out = pixels->data();
  for (int32_t y = 0; y < flat.height; ++y) {
    const uint8_t* in = flat.Row(y);
    for (int32_t x = 0; x < flat.width; ++x) {
      if (flat.bitsPerPixel == 8) {
        const uint32_t v = in[x];
        *out++ = (v << 16) | (v << 8) | v;
      } else {
        const uint8_t* p = in + 3 * x;
        *out++ = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
      }
    }
  }
}

PreviewFrames::~PreviewFrames() { Stop(); }

bool PreviewFrames::Start(const RenderOptions& o, const host::RenderSource& scene,
                          std::string* error) {
  first_ = o.first;
  last_ = o.last;
  wanted_ = o.first;
  frameBytes_ = static_cast<size_t>(o.width) * static_cast<size_t>(o.height) * 4;
  cacheCap_ = PreviewCacheBytes(o.width, o.height);
  worker_ = std::thread(&PreviewFrames::Run, this, &o, &scene);
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return opened_ || !openError_.empty(); });
  if (opened_) return true;
  *error = openError_;
  hold.unlock();
  worker_.join();
  return false;
}

void PreviewFrames::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void PreviewFrames::Want(int32_t frame) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (wanting_ && frame == wanted_) return;
    wanted_ = frame;
    wanting_ = true;
  }
  changed_.notify_all();
}

uint64_t PreviewFrames::SetParams(const std::vector<host::ParamValue>& params,
                                  const std::vector<KeyFrame>& keys) {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> hold(lock_);
    params_ = params;
    keys_ = keys;
    generation = ++generation_;
    cache_.clear();
    cachedBytes_ = 0;
  }
  changed_.notify_all();
  return generation;
}

std::shared_ptr<const ShownFrame> PreviewFrames::Ready(int32_t frame) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = cache_.find(frame);
  return it == cache_.end() ? nullptr : it->second;
}

HRESULT PreviewFrames::TakeFailure() {
  std::lock_guard<std::mutex> hold(lock_);
  HRESULT hr = failure_;
  failure_ = S_OK;
  return hr;
}

int32_t PreviewFrames::NextToRender() const {
  if (failure_ != S_OK || !wanting_) return -1;
  const int32_t count = last_ - first_ + 1;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t f = first_ + (wanted_ - first_ + k) % count;
    if (cache_.count(f)) continue;
    // The wanted frame always; the ones after it while they fit.
    if (k == 0 || cachedBytes_ + frameBytes_ <= cacheCap_) return f;
    return -1;
  }
  return -1;
}

void PreviewFrames::Run(const RenderOptions* options, const host::RenderSource* scene) {
  CoInitialize(nullptr);
  {
    const RenderOptions o = *options;  // the caller's copies are gone after Start
    host::HostSession session;
    HRESULT hr = OpenClip(o, *scene, nullptr, &session);
    host::ParamBlockHolder* firstKey = nullptr;
    if (SUCCEEDED(hr)) {
      const std::vector<int32_t> keys = session.store().KeyFrames(host::HostSession::kInstanceId);
      hr = keys.empty()
               ? E_FAIL
               : session.store().KeyAt(host::HostSession::kInstanceId, keys.front(), &firstKey);
    }
    host::ParamBlockHolder* globalBlock = session.store().Global(host::HostSession::kInstanceId);
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (SUCCEEDED(hr) && globalBlock && firstKey) {
        global.CopyFrom(*globalBlock);
        key.CopyFrom(*firstKey);
        opened_ = true;
      } else {
        openError_ =
            "opening the effect failed: " + host::DescribeHresult(FAILED(hr) ? hr : E_FAIL);
      }
    }
    changed_.notify_all();
    uint64_t applied = 1;
    while (opened_) {
      int32_t frame;
      uint64_t generation;
      std::vector<host::ParamValue> params;
      std::vector<KeyFrame> keys;
      {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return stop_ || NextToRender() >= 0; });
        if (stop_) break;
        frame = NextToRender();
        generation = generation_;
        if (generation != applied) {
          params = params_;
          keys = keys_;
        }
      }
      if (generation != applied) {
        hr = AddKeyFrames(keys, &session);
        if (SUCCEEDED(hr)) hr = SetClipParams(params, keys, &session);
        applied = generation;
      }
      host::Picture picture;
      if (SUCCEEDED(hr)) hr = session.Burn(o.target, frame, &picture);
      auto shown = std::make_shared<ShownFrame>();
      if (SUCCEEDED(hr)) hr = CopyFrameKey(&session, &shown->keyBlock);
      if (SUCCEEDED(hr)) {
        shown->frame = frame;
        shown->generation = generation;
        shown->width = picture.width;
        shown->height = picture.height;
        ToShownPixels(picture, !IsSurface(o.target), o.background, &shown->pixels, o.transparent);
      }
      std::lock_guard<std::mutex> hold(lock_);
      if (FAILED(hr)) {
        failure_ = hr;
        hr = S_OK;
        continue;
      }
      // Values changed while it was made: it shows nothing the window wants now.
      if (generation != generation_) continue;
      KeepFrame(&cache_, &cachedBytes_, cacheCap_, std::move(shown), wanted_, first_, last_);
    }
  }
  CoUninitialize();
}

}  // namespace lmx::cli
