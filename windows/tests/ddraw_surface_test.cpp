// The surface pipeline on the platform's own DirectDraw: system-memory surfaces of every pixel
// format the effect burns, against the memory surface the Linux build uses, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/surface.h"
#include "render/pipelines.h"
#include "tests/render/default_params.h"
#include "tests/render/lent_surface.h"

namespace lmx {
namespace {

struct Format {
  const char* name;
  MemorySurfaceFormat format;
};

const Format kFormats[] = {
    {"X8R8G8B8", MemorySurfaceFormat::X8R8G8B8()},
    {"R8G8B8", MemorySurfaceFormat::R8G8B8()},
    {"R5G6B5", MemorySurfaceFormat::R5G6B5()},
    {"X1R5G5B5", MemorySurfaceFormat::X1R5G5B5()},
};

// A title-like shape: a solid bar with soft ends, so the flames have edges to grow from.
std::vector<uint8_t> Shape(int width, int height) {
  std::vector<uint8_t> plane(static_cast<size_t>(width) * height, 0);
  for (int y = height / 3; y < height * 2 / 3; ++y) {
    for (int x = width / 5; x < width * 4 / 5; ++x) {
      int edge = std::min({x - width / 5, width * 4 / 5 - 1 - x, 8});
      plane[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(255 * edge / 8);
    }
  }
  return plane;
}

// Picture bytes that differ from pixel to pixel, the same for both surfaces.
uint8_t PictureByte(int x, int y, int i) {
  return static_cast<uint8_t>((x * 7 + y * 13 + i * 61 + (x ^ y)) & 0xFF);
}

class DirectDrawSurfaces : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    ASSERT_EQ(DirectDrawCreate(nullptr, &directDraw_, nullptr), DD_OK);
    ASSERT_EQ(directDraw_->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  }
  void TearDown() override {
    if (directDraw_) directDraw_->Release();
  }

  IDirectDrawSurface* CreateSystemMemorySurface(const MemorySurfaceFormat& f, DWORD w, DWORD h) {
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.dwWidth = w;
    desc.dwHeight = h;
    desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
    desc.ddpfPixelFormat.dwFlags = f.flags;
    desc.ddpfPixelFormat.dwRGBBitCount = f.bitCount;
    desc.ddpfPixelFormat.dwRBitMask = f.redMask;
    desc.ddpfPixelFormat.dwGBitMask = f.greenMask;
    desc.ddpfPixelFormat.dwBBitMask = f.blueMask;
    desc.ddpfPixelFormat.dwRGBAlphaBitMask = f.alphaMask;
    IDirectDrawSurface* surface = nullptr;
    EXPECT_EQ(directDraw_->CreateSurface(&desc, &surface, nullptr), DD_OK);
    return surface;
  }

  IDirectDraw* directDraw_ = nullptr;
};

// Rows of width * bytes of a surface, through its own lock.
std::vector<uint8_t> Rows(IDirectDrawSurface* surface, int width, int height, int bytes,
                          const std::vector<uint8_t>* fill = nullptr) {
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  std::vector<uint8_t> rows;
  if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return rows;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(desc.lpSurface) + static_cast<ptrdiff_t>(y) * desc.lPitch;
    if (fill) std::memcpy(row, fill->data() + static_cast<size_t>(y) * width * bytes, width * bytes);
    rows.insert(rows.end(), row, row + width * bytes);
  }
  surface->Unlock(desc.lpSurface);
  return rows;
}

TEST_P(DirectDrawSurfaces, BurnGivesTheMemorySurfacesBytes) {
  const MemorySurfaceFormat& f = GetParam().format;
  const int width = 97, height = 61;  // odd sizes: the platform pads rows its own way
  const int bytes = static_cast<int>(f.bitCount / 8);
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * bytes);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int i = 0; i < bytes; ++i) {
        picture[(static_cast<size_t>(y) * width + x) * bytes + i] = PictureByte(x, y, i);
      }
    }
  }
  std::vector<uint8_t> shape = Shape(width, height);
  const ImageBuffer source = {0, 8, width, height, width, shape.data()};
  const PixelRect rect = {0, 0, width, height};

  IDirectDrawSurface* real = CreateSystemMemorySurface(f, width, height);
  ASSERT_NE(real, nullptr);
  ASSERT_EQ(Rows(real, width, height, bytes, &picture), picture);
  MemorySurface* standIn = nullptr;
  ASSERT_EQ(CreateMemorySurface(f, width, height, 0, &standIn), S_OK);
  for (int y = 0; y < height; ++y) {
    std::memcpy(standIn->Pixels() + y * standIn->Pitch(),
                picture.data() + static_cast<size_t>(y) * width * bytes, width * bytes);
  }

  for (int direction : {90, 200}) {
    testing::DefaultParams params;
    params.key.direction = direction;
    params.global.softEdge = 3;
    FireParamRefs refs = params.refs();
    const FramePosition frame{5, 20};
    ASSERT_EQ(RenderSurfaceBurn(&source, &rect, &refs, 3, frame, real, nullptr), S_OK) << direction;
    ASSERT_EQ(RenderSurfaceBurn(&source, &rect, &refs, 3, frame, standIn, nullptr), S_OK)
        << direction;
    std::vector<uint8_t> expected;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = standIn->Pixels() + y * standIn->Pitch();
      expected.insert(expected.end(), row, row + width * bytes);
    }
    EXPECT_NE(expected, picture) << "the flames changed the picture";
    EXPECT_TRUE(Rows(real, width, height, bytes) == expected) << direction;
  }
  standIn->Release();
  real->Release();
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, DirectDrawSurfaces, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmx
