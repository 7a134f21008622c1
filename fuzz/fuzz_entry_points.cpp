// The render object's four entry points with host pictures, descriptors, title rectangles,
// blocks and frame positions taken from the input. Descriptors may be malformed or claim less
// than their memory, never more: whatever they say, nothing outside a picture may be touched.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "module/renderer.h"
#include "platform/surface.h"
#include "tests/support/test_host.h"

namespace {

using lmx::FireGlobalParams;
using lmx::FireKeyParams;
using lmx::ImageBuffer;
using lmx::fuzz::FuzzInput;
using lmx::testing::FakeHostImage;
using lmx::testing::FakePicture;

int32_t Depth(uint8_t b) {
  static constexpr int32_t kDepths[] = {8, 24, 32, 16};
  return kDepths[b % 4];
}

// Shrinks or breaks a descriptor; memory stays as allocated for the original.
void Distort(ImageBuffer* image, uint8_t how) {
  // Values 0 and 7 reach the default and leave the descriptor intact, so well-formed pictures stay
  // common among the inputs.
  switch (how % 8) {
    case 1:
      image->width = -image->width - 1;
      break;
    case 2:
      // One byte short of a packed row: 10 pixels at 32 bits give 39. The result is not negative
      // even if the rows ran bottom-up before.
      image->stride = image->width * (image->bitsPerPixel / 8) - 1;
      break;
    case 3:
      image->bits = nullptr;
      break;
    case 4:
      image->bitsPerPixel = image->bitsPerPixel == 32 ? 24 : 48;
      break;
    case 5:
      // The stride stays, so the smaller picture lies within the old rows. A side of 1 becomes 0,
      // which also covers empty pictures.
      image->width /= 2;
      image->height /= 2;
      break;
    case 6:
      image->height = -1;
      break;
    default:
      break;
  }
}

struct PictureSpec {
  int32_t depth, width, height;
  uint8_t distortion;
  uint8_t fill;
};

// Braced initializers run left to right, so the five bytes are taken in field order. Sizes are
// never zero: a width byte of 85 gives 1 + 5 = 6.
PictureSpec ReadSpec(FuzzInput& in) {
  return {Depth(in.Byte()), 1 + in.Byte() % 40, 1 + in.Byte() % 30, in.Byte(), in.Byte()};
}

// The lambda holds its own copy of the spec, because it runs later, when the picture is filled.
FakePicture Picture(const PictureSpec& layout) {
  return {layout.depth, layout.width, layout.height, [layout](const ImageBuffer& b) {
            auto& image = const_cast<ImageBuffer&>(b);
            // A target filled again keeps the descriptor an earlier fill may have broken.
            if (!lmx::IsAddressable(image) || image.bitsPerPixel % 8 != 0) return;
            const size_t bytes =
                static_cast<size_t>(image.stride < 0 ? -image.stride : image.stride) *
                static_cast<size_t>(image.height);
            // With a negative stride, bits points at the row highest in memory. For stride -40 and
            // height 3 the lowest byte is at bits - 80, and the fill runs upward from there.
            uint8_t* first =
                image.stride < 0 && image.height > 0
                    ? image.bits + static_cast<ptrdiff_t>(image.stride) * (image.height - 1)
                    : image.bits;
            for (size_t i = 0; i < bytes; ++i)
              first[i] = static_cast<uint8_t>(i * 37 + layout.fill);
            // Must follow the fill, which needs the true size and pointer.
            Distort(&image, layout.distortion);
          }};
}

}  // namespace

// Input is consumed in a fixed order, so moving or adding a read changes what existing corpus
// entries mean.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t target = in.Byte() % 4;
  lmx::testing::TestHost host;
  host.context.quality = static_cast<int8_t>(in.Byte());
  host.context.colorQuality = static_cast<int8_t>(in.Byte());
  const bool withClip = in.Byte() & 1;
  host.clip.currentFrame = in.Int32();
  host.clip.frameCount = in.Int32();
  host.source.titleRect = {in.Int32(), in.Int32(), in.Int32(), in.Int32()};

  FireGlobalParams global{};
  FireKeyParams key{};
  in.Bytes(&global, sizeof global);
  in.Bytes(&key, sizeof key);
  // An odd byte selects the plain offset and reads nothing more; an even one takes a second byte,
  // so 2 then 30 gives 158. Offsets reach 175, beyond the 168 passed below.
  const uint32_t globalOffset = in.Byte() % 2 ? 152 : 152 + in.Byte() % 24;
  const uint32_t keyOffset = in.Byte() % 2 ? 24 : 24 + in.Byte() % 48;
  host.store.global.bytes = lmx::testing::GlobalBlockBytes(global, globalOffset, 168);
  host.store.key.bytes = lmx::testing::KeyBlockBytes(key, keyOffset, 64);

  // All five specs are read whichever entry point runs, which keeps the input layout the same for
  // each target.
  const PictureSpec shape = ReadSpec(in), color = ReadSpec(in), rgba = ReadSpec(in),
                    backdrop = ReadSpec(in), targetSpec = ReadSpec(in);
  host.source.shape = Picture(shape);
  host.source.color = Picture(color);
  host.source.rgba = Picture(rgba);
  host.source.backdrop = Picture(backdrop);

  auto* renderer = new lmx::CFireRenderer;
  host.Attach(renderer, withClip);
  FakeHostImage image(&host.recorder, "target");
  switch (target) {
    case 0: {
      static const MemorySurfaceFormat kFormats[] = {
          MemorySurfaceFormat::X8R8G8B8(), MemorySurfaceFormat::R8G8B8(),
          MemorySurfaceFormat::R5G6B5(), MemorySurfaceFormat::X1R5G5B5(),
          MemorySurfaceFormat::Palettized8()};
      MemorySurface* surface = nullptr;
      // The surface format comes from the fill byte, as depth and distortion have no use here. If
      // creation fails, the burn is skipped.
      if (CreateMemorySurface(kFormats[targetSpec.fill % 5], targetSpec.width, targetSpec.height, 0,
                              &surface) == S_OK) {
        renderer->BurnSurface(surface);
        surface->Release();
      }
      break;
    }
    case 1:
      image.Allocate(targetSpec.depth, targetSpec.width, targetSpec.height);
      // Distorted only after allocation, so the memory still matches the undamaged descriptor.
      Distort(&image.buffer, targetSpec.distortion);
      renderer->BurnColorImage(&image);
      break;
    case 2:
      image.Allocate(targetSpec.depth, targetSpec.width, targetSpec.height);
      Distort(&image.buffer, targetSpec.distortion);
      renderer->BurnShapeImage(&image);
      break;
    case 3:
      image.Allocate(targetSpec.depth, targetSpec.width, targetSpec.height);
      Distort(&image.buffer, targetSpec.distortion);
      renderer->BurnRgbaImage(&image);
      break;
  }
  // Released while the host and target image, both locals, are still alive.
  renderer->Release();
  // Burn results are ignored, since refusing a malformed picture is a valid outcome; failures show
  // up as crashes or sanitizer reports.
  return 0;
}
