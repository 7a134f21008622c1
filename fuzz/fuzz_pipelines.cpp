// The burn pipelines on small images with parameters, frame positions and rectangles taken
// straight from the input: any int32 may reach any formula, and nothing may crash, hang,
// exhaust memory or touch memory outside the images.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "imaging/image_buffer.h"
#include "platform/memory.h"
#include "render/fire_params.h"
#include "render/frame_position.h"
#include "render/pipelines.h"

namespace {

using lmx::ImageBuffer;
using lmx::PixelRect;

constexpr int kMaxSide = 48;

// An image of its own exact size, so that any access outside it is caught by the sanitizers.
struct FuzzImage {
  ImageBuffer buffer{};
  uint8_t* memory = nullptr;

  FuzzImage(lmx::fuzz::FuzzInput& in, int32_t bitsPerPixel, int32_t width, int32_t height) {
    int32_t bpp = bitsPerPixel / 8;
    int32_t stride = width * bpp + (in.Byte() % 3);
    size_t bytes = static_cast<size_t>(stride) * height;
    memory = static_cast<uint8_t*>(HeapAllocate(bytes));
    in.Fill(memory, bytes);
    bool bottomUp = in.Byte() & 1;
    buffer = {0,
              bitsPerPixel,
              width,
              height,
              bottomUp ? -stride : stride,
              bottomUp ? memory + static_cast<size_t>(stride) * (height - 1) : memory};
  }
  ~FuzzImage() { HeapRelease(memory); }
};

int32_t Depth(uint8_t selector) {
  static constexpr int32_t kDepths[] = {8, 24, 32, 16};
  return kDepths[selector % 4];
}

int32_t Side(uint8_t b) { return 1 + b % kMaxSide; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lmx::fuzz::FuzzInput in(data, size);
  uint8_t target = in.Byte() % 3;
  int32_t quality = static_cast<int8_t>(in.Byte());
  int32_t width = Side(in.Byte());
  int32_t height = Side(in.Byte());

  lmx::FireGlobalParams global{};
  lmx::FireKeyParams key{};
  in.Bytes(&global, sizeof global);
  in.Bytes(&key, sizeof key);
  lmx::FireParamRefs refs{&global, &key};
  lmx::FramePosition frame;
  frame.index = in.Int32();
  frame.count = in.Int32();

  // A rectangle inside the source, as the entry points leave it after clamping.
  PixelRect rect{};
  rect.left = in.Byte() % (width + 1);
  rect.top = in.Byte() % (height + 1);
  rect.right = rect.left + in.Byte() % (width - rect.left + 1);
  rect.bottom = rect.top + in.Byte() % (height - rect.top + 1);

  int32_t sourceDepth = Depth(in.Byte());
  // The second image may be smaller than the rectangle.
  int32_t otherWidth = Side(in.Byte());
  int32_t otherHeight = Side(in.Byte());
  int32_t otherDepth = Depth(in.Byte());

  FuzzImage source(in, sourceDepth, width, height);
  FuzzImage other(in, otherDepth, otherWidth, otherHeight);
  switch (target) {
    case 0:
      lmx::RenderColorImageBurn(&source.buffer, &rect, &refs, quality, frame, &other.buffer,
                                nullptr);
      break;
    case 1:
      lmx::RenderShapeImageBurn(&source.buffer, &other.buffer, &rect, &refs, quality, frame,
                                nullptr);
      break;
    case 2:
      lmx::RenderRgbaImageBurn(&source.buffer, global.burnInside ? &other.buffer : nullptr, &rect,
                               &refs, quality, frame, nullptr);
      break;
  }
  return 0;
}
