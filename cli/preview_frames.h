// The preview's frames, made off the window's thread: one worker thread owns an effect object
// of its own (created on that thread, as the apartment rule asks) and renders the clip
// exactly as `render` does. The window asks for a frame and takes whatever is ready; frames
// asked for while the worker is busy are skipped, never queued.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "host/host_objects.h"

namespace lmx::cli {

// One rendered frame as the window shows it: 0x00RRGGBB, rows top-down.
struct ShownFrame {
  int32_t frame = 0;
  uint64_t generation = 0;  // of the parameters it was rendered with
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> keyBlock;  // the key block it was rendered with, interpolated between keys
};

// The target's pixels as they are seen: pictures with alpha over the background colour, or
// over a checkerboard for a transparent clip (a surface's fourth byte is no alpha: it is
// dropped), grey for the shape.
void ToShownPixels(const host::Picture& picture, bool hasAlpha, const uint8_t background[3],
                   std::vector<uint32_t>* pixels, bool checkerboard = false);

using FrameCache = std::map<int32_t, std::shared_ptr<const ShownFrame>>;

// Keeps `shown` (a frame of the loop over first..last, rendered for the frame `wanted`) in
// the cache, then forgets the frames the loop from `wanted` reaches last until the cache holds
// at most `cap` bytes again (the frame just kept stays). *bytes counts what the cache holds.
void KeepFrame(FrameCache* cache, size_t* bytes, size_t cap,
               std::shared_ptr<const ShownFrame> shown, int32_t wanted, int32_t first,
               int32_t last);

// The bytes of shown frames a preview of width x height keeps: at most kCacheBytes, and only
// what the memory limit leaves beside the rendering of one frame (at least one frame).
size_t PreviewCacheBytes(int32_t width, int32_t height);

class PreviewFrames {
 public:
  // Bytes of rendered frames kept for the loop, at most.
  static constexpr size_t kCacheBytes = size_t{512} << 20;

  PreviewFrames() = default;
  PreviewFrames(const PreviewFrames&) = delete;
  PreviewFrames& operator=(const PreviewFrames&) = delete;
  ~PreviewFrames();

  // Starts the worker and waits until it has opened the clip; then the clip's global block
  // and its first key frame are in `global` and `key`. False with a reason.
  bool Start(const RenderOptions& o, const host::RenderSource& scene, std::string* error);
  void Stop();

  // The frame the window wants now; the worker renders it next (and the ones after it while
  // it has nothing else to do). Nothing is rendered before the first call.
  void Want(int32_t frame);
  // The clip's parameters and key frames anew (as render takes them, from --param and
  // --key); frames rendered before are forgotten. Key frames are only ever added: the ones
  // opened stay. Returns the new generation.
  uint64_t SetParams(const std::vector<host::ParamValue>& params,
                     const std::vector<KeyFrame>& keys);
  // The wanted frame if it is ready with the newest values, else null.
  std::shared_ptr<const ShownFrame> Ready(int32_t frame);
  // The effect's failure, once; S_OK while all is well.
  HRESULT TakeFailure();

  host::ParamBlockHolder global;
  host::ParamBlockHolder key;

 private:
  void Run(const RenderOptions* o, const host::RenderSource* scene);
  int32_t NextToRender() const;  // under the lock; -1: nothing to do

  std::thread worker_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool opened_ = false;
  bool stop_ = false;
  HRESULT failure_ = S_OK;
  std::string openError_;
  int32_t first_ = 0, last_ = 0;
  int32_t wanted_ = 0;
  bool wanting_ = false;
  uint64_t generation_ = 1;
  std::vector<host::ParamValue> params_;
  std::vector<KeyFrame> keys_;
  FrameCache cache_;
  size_t cachedBytes_ = 0;
  size_t frameBytes_ = 0;
  size_t cacheCap_ = kCacheBytes;
};

}  // namespace lmx::cli
