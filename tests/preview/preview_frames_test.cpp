// What the preview's window shows of a target's pixels.
#include "cli/preview/preview_frames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using lmx::host::Picture;

Picture OnePixel(int bits, std::initializer_list<uint8_t> bytes) {
  Picture p(1, 1, bits);
  std::copy(bytes.begin(), bytes.end(), p.pixels.begin());
  return p;
}

TEST(PreviewFrames, PixelsAreShownAsTheTargetMeansThem) {
  const uint8_t background[3] = {0x00, 0x00, 0xFF};  // red
  struct Case {
    const char* what;
    Picture picture;
    bool hasAlpha;
    uint32_t shown;
  };
  const Case cases[] = {
      {"colour", OnePixel(24, {0x10, 0x20, 0x30}), true, 0x302010},
      {"grey shape", OnePixel(8, {0x7F}), false, 0x7F7F7F},
      {"opaque with alpha", OnePixel(32, {0x10, 0x20, 0x30, 0xFF}), true, 0x302010},
      {"clear with alpha", OnePixel(32, {0x10, 0x20, 0x30, 0x00}), true, 0xFF0000},
      // A surface's fourth byte is whatever the surface holds, not coverage.
      {"surface", OnePixel(32, {0x10, 0x20, 0x30, 0x00}), false, 0x302010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> shown;
    lmx::cli::ToShownPixels(c.picture, c.hasAlpha, background, &shown);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], c.shown) << std::hex << shown[0];
  }
  // A transparent clip shows on a checkerboard of 8-pixel squares, whatever the background.
  Picture clear(17, 9, 32);
  std::vector<uint32_t> shown;
  lmx::cli::ToShownPixels(clear, true, background, &shown, true);
  EXPECT_EQ(shown[0], 0xCCCCCCu);
  EXPECT_EQ(shown[8], 0x999999u);
  EXPECT_EQ(shown[16], 0xCCCCCCu);
  EXPECT_EQ(shown[8 * 17], 0x999999u);
  EXPECT_EQ(shown[8 * 17 + 8], 0xCCCCCCu);
}

// A loop played for long keeps no more than its cap: the frames it needs last are forgotten.
TEST(PreviewFrames, TheCacheKeepsToItsCapAndForgetsWhatTheLoopNeedsLast) {
  lmx::cli::FrameCache cache;
  size_t bytes = 0;
  const size_t frameBytes = 16 * 16 * sizeof(uint32_t);
  for (int32_t round = 0; round < 3; ++round) {
    for (int32_t f = 0; f < 10; ++f) {
      auto shown = std::make_shared<lmx::cli::ShownFrame>();
      shown->frame = f;
      shown->pixels.resize(16 * 16);
      // The window two frames behind the renderer.
      lmx::cli::KeepFrame(&cache, &bytes, 3 * frameBytes, shown, (f + 8) % 10, 0, 9);
      EXPECT_LE(bytes, 3 * frameBytes);
      EXPECT_EQ(bytes, cache.size() * frameBytes);
      EXPECT_TRUE(cache.count(f));
    }
  }
  // Frame 7 wanted as 9 came: kept are 9 and the two the loop from 7 reaches first.
  std::vector<int32_t> kept;
  for (const auto& [f, shown] : cache) kept.push_back(f);
  EXPECT_EQ(kept, (std::vector<int32_t>{7, 8, 9}));
}

TEST(PreviewFrames, TheCacheTakesOnlyWhatTheMemoryLimitLeaves) {
  setenv("LMXFIRE_MEMORY_LIMIT", "600M", 1);
  // 3840 x 2160: rendering takes about 410 MB of the 600, the cache the rest.
  const size_t cap = lmx::cli::PreviewCacheBytes(3840, 2160);
  EXPECT_LT(cap, size_t{200} << 20);
  EXPECT_GE(cap, size_t{3840} * 2160 * 4);
  setenv("LMXFIRE_MEMORY_LIMIT", "64G", 1);
  EXPECT_EQ(lmx::cli::PreviewCacheBytes(3840, 2160), lmx::cli::PreviewFrames::kCacheBytes);
  unsetenv("LMXFIRE_MEMORY_LIMIT");
}

}  // namespace
