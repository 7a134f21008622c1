// The reference frames end to end: each folder's pictures go through its pipeline directly
// with the working rectangle the entry point computed, and the result must match exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "module/param_blocks.h"
#include "platform/surface.h"
#include "render/frame_position.h"
#include "render/pipelines.h"
#include "tests/render/default_params.h"
#include "tests/render/lent_surface.h"
#include "tests/support/png_file.h"
#include "tests/support/reference_frames.h"

namespace lmx {
namespace {

using testing::DefaultParams;
using testing::PngImage;
using testing::ReadPng;
using testing::WritePng;

// Through the module's parameter table, so the names and offsets are the effect's own.
void ApplyParam(DefaultParams* p, const std::string& name, const std::string& value) {
  // Reports an unknown name as a non-fatal failure and skips it, so the frame is still rendered
  // with the remaining parameters.
  const ParamInfo* info = FindParam(name.c_str());
  if (info == nullptr) {
    ADD_FAILURE() << "unknown parameter " << name;
    return;
  }
  // Table offsets count from the start of one of the two records, so the base must be chosen
  // before anything is written.
  uint8_t* record = info->record == ParamRecord::kGlobal ? reinterpret_cast<uint8_t*>(&p->global)
                                                         : reinterpret_cast<uint8_t*>(&p->key);
  if (info->kind == ParamKind::kColor) {
    // Drops the one-character prefix before reading hex: "#FFB400" becomes 0xFFB400, stored as
    // blue 0x00, green 0xB4, red 0xFF.
    const BgrColor color = testing::Rgb(std::stoul(value.substr(1), nullptr, 16));
    std::memcpy(record + info->offset, &color, sizeof color);
  } else {
    const int32_t v = std::stoi(value);
    std::memcpy(record + info->offset, &v, sizeof v);
  }
}

// A PNG as a host image: grey 8 bits, RGB 24 bits and RGBA 32 bits, stored blue first.
struct HostImage {
  // The descriptor points into this vector, so it must not be resized while the buffer is in use,
  // and a copied HostImage would still refer to the source's pixels.
  std::vector<uint8_t> bytes;
  ImageBuffer buffer{};
  explicit HostImage(const PngImage& png) {
    // Counts bytes per pixel, not bits. Rows are packed without alignment: five RGB pixels give a
    // stride of 15.
    int32_t bpp = png.channels == 1 ? 1 : png.channels;
    int32_t stride = png.width * bpp;
    bytes.resize(static_cast<size_t>(stride) * png.height);
    for (int y = 0; y < png.height; ++y) {
      const uint8_t* s = png.Row(y);
      uint8_t* d = bytes.data() + static_cast<size_t>(y) * stride;
      for (int x = 0; x < png.width; ++x, s += png.channels, d += bpp) {
        if (bpp == 1) {
          d[0] = s[0];
        } else {
          d[0] = s[2];
          d[1] = s[1];
          d[2] = s[0];
          if (bpp == 4) d[3] = s[3];
        }
      }
    }
    buffer = {0, bpp * 8, png.width, png.height, stride, bytes.data()};
  }
  // Undoes the constructor's channel swap. It reads the same memory the pipelines write through
  // the descriptor, so after a render it returns the result, with as many channels as the input
  // had.
  PngImage ToPng() const {
    PngImage png;
    png.width = buffer.width;
    png.height = buffer.height;
    int32_t bpp = buffer.bitsPerPixel / 8;
    png.channels = bpp;
    png.pixels.resize(static_cast<size_t>(png.width) * png.height * bpp);
    for (int y = 0; y < png.height; ++y) {
      const uint8_t* s = bytes.data() + static_cast<size_t>(y) * buffer.stride;
      uint8_t* d = png.Row(y);
      for (int x = 0; x < png.width; ++x, s += bpp, d += bpp) {
        if (bpp == 1) {
          d[0] = s[0];
        } else {
          d[0] = s[2];
          d[1] = s[1];
          d[2] = s[0];
          if (bpp == 4) d[3] = s[3];
        }
      }
    }
    return png;
  }
};

// How one surface format packs a colour: each channel loses its low `loss` bits and is then moved
// up by `shift`. With rgbaOut the unpacked picture has a fourth channel, which must agree with the
// channel count of expected.png.
struct SurfaceKind {
  MemorySurfaceFormat format;
  int32_t shift[3];  // red, green, blue
  int32_t loss[3];
  bool rgbaOut;
};

// Any name not matched here is treated as the 1-5-5-5 format, so a new surface target needs its
// own line.
SurfaceKind KindOf(const std::string& target) {
  if (target == "surface32") {
    return {MemorySurfaceFormat::X8R8G8B8(), {16, 8, 0}, {0, 0, 0}, true};
  }
  if (target == "surface24") return {MemorySurfaceFormat::R8G8B8(), {16, 8, 0}, {0, 0, 0}, false};
  if (target == "surface565") return {MemorySurfaceFormat::R5G6B5(), {11, 5, 0}, {3, 2, 3}, false};
  return {MemorySurfaceFormat::X1R5G5B5(), {10, 5, 0}, {3, 3, 3}, true};
}

// The caller owns the returned surface and must Release it.
MemorySurface* PackSurface(const PngImage& png, const SurfaceKind& kind) {
  MemorySurface* surface = nullptr;
  EXPECT_EQ(CreateMemorySurface(kind.format, png.width, png.height, 0, &surface), S_OK);
  const int bytes = static_cast<int>(kind.format.bitCount / 8);
  const bool alpha = png.channels == 4;
  const uint32_t masks[3] = {kind.format.redMask, kind.format.greenMask, kind.format.blueMask};
  for (int y = 0; y < png.height; ++y) {
    for (int x = 0; x < png.width; ++x) {
      const uint8_t* s = png.Row(y) + x * png.channels;
      uint32_t v = 0;
      for (int c = 0; c < 3; ++c) {
        // In 5-6-5, (255, 180, 0) gives 31 << 11 = 0xF800 and 45 << 5 = 0x05A0, together 0xFDA0.
        v |= (static_cast<uint32_t>(s[c]) >> kind.loss[c] << kind.shift[c]) & masks[c];
      }
      if (bytes == 4) v |= static_cast<uint32_t>(alpha ? s[3] : 255) << 24;
      // A red mask of 0x7C00 singles out the 1-5-5-5 format, whose top bit holds alpha cut at 128:
      // 127 clears it, 128 sets it. A picture without alpha counts as opaque.
      if (kind.format.redMask == 0x7C00 && (!alpha || s[3] >= 128)) v |= 0x8000;
      uint8_t* d = surface->Pixels() + y * surface->Pitch() + x * bytes;
      // Lowest byte first, whatever the machine's own order: 0xFDA0 is stored as A0, FD.
      // UnpackSurface reads it back the same way.
      for (int i = 0; i < bytes; ++i) d[i] = static_cast<uint8_t>(v >> (8 * i));
    }
  }
  return surface;
}

// Reverses PackSurface, except that the dropped low bits come back as zeros.
PngImage UnpackSurface(const MemorySurface& surface, const SurfaceKind& kind) {
  PngImage png;
  png.width = static_cast<int>(surface.Width());
  png.height = static_cast<int>(surface.Height());
  png.channels = kind.rgbaOut ? 4 : 3;
  png.pixels.resize(static_cast<size_t>(png.width) * png.height * png.channels);
  const int bytes = static_cast<int>(kind.format.bitCount / 8);
  const uint32_t masks[3] = {kind.format.redMask, kind.format.greenMask, kind.format.blueMask};
  for (int y = 0; y < png.height; ++y) {
    for (int x = 0; x < png.width; ++x) {
      const uint8_t* s = surface.Pixels() + y * surface.Pitch() + x * bytes;
      uint32_t v = 0;
      for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(s[i]) << (8 * i);
      uint8_t* d = png.Row(y) + x * png.channels;
      for (int c = 0; c < 3; ++c) {
        // A 5-bit red of 31 becomes 248, not 255, so the expected pictures must hold values
        // widened in this way.
        d[c] = static_cast<uint8_t>(((v & masks[c]) >> kind.shift[c]) << kind.loss[c]);
      }
      if (kind.rgbaOut) {
        // The single alpha bit widens to 0 or 255; a 32-bit pixel returns its top byte unchanged.
        d[3] = bytes == 4 ? static_cast<uint8_t>(v >> 24) : ((v & 0x8000) ? 255 : 0);
      }
    }
  }
  return png;
}

// The parameter is the name of one reference frame's folder.
class ReferenceFrames : public ::testing::TestWithParam<std::string> {};

TEST_P(ReferenceFrames, MatchExactly) {
  const std::string dir = testing::ReferenceFramePath(GetParam(), "");
  testing::ReferenceArgs args = testing::ReadReferenceArgs(GetParam());
  DefaultParams params;
  // Starts from the defaults, so a frame's arguments need to name only the parameters that differ.
  for (const auto& [name, value] : args.params) ApplyParam(&params, name, value);
  // refs points into params, which must therefore outlive the render call.
  FireParamRefs refs = params.refs();
  testing::ReferenceInfo info;
  ASSERT_TRUE(testing::ReadReferenceInfo(GetParam(), &info));
  PixelRect rect = info.rect;
  const FramePosition frame{std::stoi(args.flags["--frame"]), std::stoi(args.flags["--frames"])};
  const int32_t quality = std::stoi(args.flags["--quality"]);
  const std::string target = args.flags["--target"];

  // Uses EXPECT because a fatal assertion cannot return from a lambda that yields a value. The
  // flag in the message tells which picture failed to load.
  auto load = [&](const char* flag) {
    PngImage png;
    EXPECT_TRUE(ReadPng(dir + args.flags[flag], &png)) << flag;
    return png;
  };
  PngImage expected;
  ASSERT_TRUE(ReadPng(dir + "expected.png", &expected));

  PngImage actual;
  HRESULT hr = E_FAIL;
  // Every branch renders in place: the picture named by --image is changed and then read back as
  // the result. For "shape" that picture is the shape itself, so no --shape flag is read there.
  if (target == "color") {
    HostImage shape(load("--shape")), image(load("--image"));
    hr = RenderColorImageBurn(&shape.buffer, &rect, &refs, quality, frame, &image.buffer, nullptr);
    actual = image.ToPng();
  } else if (target == "shape") {
    HostImage shape(load("--image"));
    PngImage backdrop;
    if (args.flags.count("--backdrop")) backdrop = load("--backdrop");
    // Built even without a backdrop, but then the call gets nullptr instead of this image's
    // descriptor.
    HostImage color(backdrop);
    hr = RenderShapeImageBurn(&shape.buffer,
                              args.flags.count("--backdrop") ? &color.buffer : nullptr, &rect,
                              &refs, quality, frame, nullptr);
    actual = shape.ToPng();
  } else if (target == "rgba") {
    HostImage image(load("--image"));
    PngImage backdrop;
    if (args.flags.count("--backdrop")) backdrop = load("--backdrop");
    HostImage under(backdrop);
    hr =
        RenderRgbaImageBurn(&image.buffer, args.flags.count("--backdrop") ? &under.buffer : nullptr,
                            &rect, &refs, quality, frame, nullptr);
    actual = image.ToPng();
  } else {
    SurfaceKind kind = KindOf(target);
    HostImage shape(load("--shape"));
    // Packing first means the pipeline starts from the precision the surface format can hold.
    MemorySurface* surface = PackSurface(load("--image"), kind);
    hr = RenderSurfaceBurn(&shape.buffer, &rect, &refs, quality, frame, surface, nullptr);
    // The pixels must be copied out before Release gives up the surface.
    actual = UnpackSurface(*surface, kind);
    surface->Release();
  }
  ASSERT_EQ(hr, S_OK);
  // Size and channels are checked first because the loop below indexes both pictures by the length
  // of actual.
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  ASSERT_EQ(actual.channels, expected.channels);
  // Counts bytes, not pixels: one pixel wrong in all three colours adds 3.
  size_t differing = 0;
  for (size_t i = 0; i < actual.pixels.size(); ++i)
    differing += actual.pixels[i] != expected.pixels[i];
  if (differing != 0) {
    // The relative path puts the picture in the working directory of the test run.
    WritePng("vector-" + GetParam() + "-actual.png", actual);
  }
  EXPECT_EQ(differing, 0u) << "bytes differ; the frame was written next to the test";
}

// gtest accepts only letters, digits and underscores in these suffixes, and they must be unique,
// so ReferenceTestName has to keep to that for every folder name.
INSTANTIATE_TEST_SUITE_P(All, ReferenceFrames, ::testing::ValuesIn(testing::ReferenceFrameNames()),
                         [](const auto& info) { return testing::ReferenceTestName(info.param); });

// A shorter list would merely generate fewer parametrised tests, so a lost folder has to be caught
// by this count, which changes whenever a frame is added.
TEST(ReferenceFrames, AllTwentyArePresent) {
  EXPECT_EQ(testing::ReferenceFrameNames().size(), 20u);
}

}  // namespace
}  // namespace lmx
