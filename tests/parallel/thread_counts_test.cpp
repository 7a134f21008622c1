// The worker pool and everything that runs on it: the same bytes, the same draws and the same
// progress for every thread count, against the line-by-line run of one thread.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "flame/flame_field.h"
#include "flame/random.h"
#include "flame/ripple.h"
#include "imaging/filters.h"
#include "imaging/mask_ops.h"
#include "imaging/parallel.h"
#include "platform/surface.h"
#include "render/composite.h"
#include "render/frame_position.h"
#include "render/palette.h"
#include "render/pipelines.h"
#include "tests/render/default_params.h"
#include "tests/render/lent_surface.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/test_images.h"

namespace lmx {
namespace {

using testing::DefaultParams;
using testing::ProgressRecorder;
using testing::TestImage;

constexpr int32_t kThreadCounts[] = {2, 3, 8};

class ThreadCounts : public ::testing::Test {
 protected:
  void TearDown() override { SetThreadCount(0); }
};

void FillRandom(TestImage& image, uint32_t seed, int zeroPercent = 30) {
  std::mt19937 random(seed);
  for (uint8_t& b : image.Memory()) {
    const uint32_t r = random();
    b = static_cast<int>(r % 100) < zeroPercent ? 0 : static_cast<uint8_t>(r >> 8);
  }
}

// Runs `work` on fresh copies of `inputs` with one thread and with each other count, and
// expects every copy to end byte for byte as with one thread.
void ExpectSameForEveryCount(const std::vector<const TestImage*>& inputs,
                             const std::function<void(std::vector<TestImage>&)>& work,
                             const std::string& what) {
  auto run = [&](int32_t threads) {
    SetThreadCount(threads);
    std::vector<TestImage> images;
    for (const TestImage* image : inputs) images.push_back(*image);
    work(images);
    std::vector<std::vector<uint8_t>> bytes;
    for (const TestImage& image : images) bytes.push_back(image.Memory());
    return bytes;
  };
  const auto expected = run(1);
  for (int32_t threads : kThreadCounts) {
    EXPECT_EQ(run(threads), expected) << what << " with " << threads << " threads";
  }
}

// ---- the pool ----

TEST_F(ThreadCounts, EveryIndexRunsOnceWithASlotOfItsOwn) {
  for (int32_t threads : {1, 2, 3, 8}) {
    SetThreadCount(threads);
    EXPECT_EQ(ThreadCount(), threads);
    for (int64_t count : {1, 7, 64, 1000}) {
      for (int64_t chunk : {1, 3, 64}) {
        std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
        std::vector<std::atomic<int>> inSlot(kMaxThreads);
        std::atomic<bool> sharedSlot{false};
        ParallelChunks(count, chunk, 4, [&](int64_t begin, int64_t end, int32_t slot) {
          ASSERT_TRUE(slot >= 0 && slot < std::min(4, threads));
          // Whole pieces, consecutive; the calling thread alone may take them all at once.
          ASSERT_TRUE(begin % chunk == 0 && end > begin && (end % chunk == 0 || end == count));
          if (threads > 1 && count > chunk) {
            ASSERT_LE(end - begin, chunk);
          }
          if (inSlot[slot].fetch_add(1) != 0) sharedSlot = true;
          for (int64_t i = begin; i < end; ++i) hits[i]++;
          inSlot[slot].fetch_sub(1);
        });
        for (int64_t i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
        EXPECT_FALSE(sharedSlot);
      }
    }
  }
}

TEST_F(ThreadCounts, NestedAndConcurrentCallersRunInline) {
  SetThreadCount(4);
  std::atomic<int64_t> inner{0};
  ParallelChunks(8, 1, kMaxThreads, [&](int64_t, int64_t, int32_t) {
    ParallelChunks(100, 10, kMaxThreads, [&](int64_t b, int64_t e, int32_t slot) {
      EXPECT_EQ(slot, 0);
      inner += e - b;
    });
  });
  EXPECT_EQ(inner.load(), 800);

  // Two host threads rendering at once: one gets the pool, the other runs alone.
  std::atomic<int64_t> total{0};
  auto caller = [&] {
    for (int i = 0; i < 50; ++i) {
      ParallelRows(500, [&](int64_t b, int64_t e) { total += e - b; });
    }
  };
  std::thread a(caller), b(caller);
  a.join();
  b.join();
  EXPECT_EQ(total.load(), 2 * 50 * 500);
}

// Jobs that come back to back find the workers awake; after a pause they find them asleep,
// and a pause near the end of their look-out catches them on the way to sleep. Every job must
// still reach each of its pieces once, however the wake-up goes.
TEST_F(ThreadCounts, JobsReachWorkersAwakeAsleepOrFallingAsleep) {
  SetThreadCount(4);
  for (int pauseMicroseconds : {0, 20, 45, 60, 2000}) {
    for (int job = 0; job < 40; ++job) {
      std::vector<std::atomic<int>> hits(64);
      ParallelChunks(64, 4, kMaxThreads, [&](int64_t begin, int64_t end, int32_t) {
        for (int64_t i = begin; i < end; ++i) hits[i]++;
      });
      for (int i = 0; i < 64; ++i) ASSERT_EQ(hits[i].load(), 1) << pauseMicroseconds << " us";
      std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
    }
  }
}

// A piece that takes long keeps its worker; the others, and the caller, wait for it without a
// lost wake-up, and the next job gets every worker back.
TEST_F(ThreadCounts, ASlowPieceIsWaitedFor) {
  SetThreadCount(3);
  for (int round = 0; round < 3; ++round) {
    std::atomic<int64_t> done{0};
    ParallelChunks(6, 1, kMaxThreads, [&](int64_t begin, int64_t, int32_t) {
      if (begin == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      done++;
    });
    EXPECT_EQ(done.load(), 6);
  }
}

TEST_F(ThreadCounts, CountComesFromTheEnvironment) {
  const char* saved = getenv("LMXFIRE_THREADS");
  const std::string keep = saved ? saved : "";
  const int32_t cores = [] {
    setenv("LMXFIRE_THREADS", "0", 1);
    SetThreadCount(0);
    return ThreadCount();
  }();
  EXPECT_GE(cores, 1);
  struct Case {
    const char* value;
    int32_t threads;
  };
  for (const Case& c : {Case{"1", 1}, Case{"3", 3}, Case{"0", cores}, Case{"", cores},
                        Case{"lots", cores}, Case{"-2", cores}, Case{"100000", kMaxThreads}}) {
    setenv("LMXFIRE_THREADS", c.value, 1);
    SetThreadCount(0);
    EXPECT_EQ(ThreadCount(), c.threads) << "LMXFIRE_THREADS=" << c.value;
  }
  if (saved) {
    setenv("LMXFIRE_THREADS", keep.c_str(), 1);
  } else {
    unsetenv("LMXFIRE_THREADS");
  }
}

TEST_F(ThreadCounts, WorkersStopAndStartAgain) {
  SetThreadCount(3);
  ParallelRows(100, [](int64_t, int64_t) {});
  EXPECT_EQ(RunningWorkerThreads(), 2);
  StopWorkerThreads();
  EXPECT_EQ(RunningWorkerThreads(), 0);
  std::atomic<int64_t> rows{0};
  ParallelRows(100, [&](int64_t b, int64_t e) { rows += e - b; });
  EXPECT_EQ(rows.load(), 100);
  EXPECT_EQ(RunningWorkerThreads(), 2);
  SetThreadCount(1);
  EXPECT_EQ(RunningWorkerThreads(), 0);
}

// ---- the flame field: the draws of the line-by-line sweep, in their order ----

TEST_F(ThreadCounts, FlameFieldTakesTheSequentialDrawsForEveryDirection) {
  for (int32_t bits : {8, 32}) {
    TestImage source(bits, 61, 47, 3);
    FillRandom(source, 100 + bits, 40);
    // Every direction with one thread, then again with each other count (the pool starts once
    // per count).
    auto sweep = [&](int32_t direction) {
      TestImage destination(bits, 61, 47, 3);
      destination.Fill(0xA5);
      SeedRandom(direction * 7919u + 1);
      EXPECT_EQ(GenerateFlameField(source.get(), destination.get(), direction, 2 + direction % 37,
                                   direction % 50, nullptr),
                S_OK);
      return std::make_pair(destination.Memory(), RandomState());
    };
    SetThreadCount(1);
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> expected;
    for (int32_t direction = 0; direction < 360; ++direction) expected.push_back(sweep(direction));
    for (int32_t threads : kThreadCounts) {
      SetThreadCount(threads);
      for (int32_t direction = 0; direction < 360; ++direction) {
        const auto got = sweep(direction);
        ASSERT_EQ(got.first, expected[direction].first)
            << bits << " bits, direction " << direction << ", " << threads << " threads";
        ASSERT_EQ(got.second, expected[direction].second)
            << "draws, " << bits << " bits, direction " << direction << ", " << threads;
      }
    }
  }
}

// Strokes longer than the queue's batches, and tall images with many line batches.
TEST_F(ThreadCounts, FlameFieldOnLargePlanes) {
  struct Case {
    int32_t width, height, direction, reach;
  };
  for (const Case& c :
       {Case{700, 300, 0, 60}, Case{300, 700, 90, 80}, Case{620, 410, 45, 150},
        Case{410, 620, 300, 400}, Case{520, 90, 179, 500}, Case{90, 520, 271, 30}}) {
    TestImage source(8, c.width, c.height, 3);
    FillRandom(source, static_cast<uint32_t>(c.direction), 70);
    ExpectSameForEveryCount(
        {&source, &source},
        [&](std::vector<TestImage>& images) {
          SeedRandom(99);
          GenerateFlameField(images[0].get(), images[1].get(), c.direction, c.reach, 30, nullptr);
          const uint32_t state = RandomState();  // the draws taken, compared with the bytes
          images[0].Memory().assign(reinterpret_cast<const uint8_t*>(&state),
                                    reinterpret_cast<const uint8_t*>(&state) + sizeof state);
        },
        "direction " + std::to_string(c.direction));
  }
}

// ---- every other stage, with every parameter value the pipelines pass ----

TEST_F(ThreadCounts, FiltersAndMaskOperations) {
  for (int32_t bits : {8, 32}) {
    TestImage a(bits, 203, 157, 3), b(bits, 203, 157, 3);
    FillRandom(a, 1 + bits);
    FillRandom(b, 2 + bits, 10);
    const std::string depth = std::to_string(bits) + " bits";
    for (int32_t radius = 0; radius <= 12; ++radius) {
      ExpectSameForEveryCount(
          {&a, &b},
          [&](std::vector<TestImage>& i) { BoxBlurMask(i[0].get(), i[1].get(), radius, nullptr); },
          "box blur r" + std::to_string(radius) + ", " + depth);
    }
    for (int32_t size = 1; size <= 23; ++size) {
      ExpectSameForEveryCount(
          {&a, &b},
          [&](std::vector<TestImage>& i) { ErodeMask(i[0].get(), i[1].get(), size, nullptr); },
          "erode " + std::to_string(size) + ", " + depth);
    }
    for (int32_t mode = kCombineAdd; mode <= kCombineCutFull; ++mode) {
      ExpectSameForEveryCount(
          {&a, &b},
          [&](std::vector<TestImage>& i) { CombineMasks(i[0].get(), i[1].get(), mode, nullptr); },
          "combine " + std::to_string(mode) + ", " + depth);
    }
    for (int32_t level : {0, 1, 128, 248, 255, 256}) {
      ExpectSameForEveryCount(
          {&a}, [&](std::vector<TestImage>& i) { ThresholdMask(i[0].get(), level, nullptr); },
          "threshold " + std::to_string(level));
    }
    for (int32_t opacity : {1, 50, 100}) {
      OpacityTable table;
      BuildOpacityTable(opacity, &table);
      ExpectSameForEveryCount(
          {&a}, [&](std::vector<TestImage>& i) { RemapMask(i[0].get(), table.entries, nullptr); },
          "lookup " + std::to_string(opacity));
    }
    for (int32_t amount = 0; amount <= 10; ++amount) {
      ExpectSameForEveryCount(
          {&a, &b},
          [&](std::vector<TestImage>& i) {
            StretchMaskLevels(i[0].get(), i[1].get(), amount, nullptr);
          },
          "stretch " + std::to_string(amount) + ", " + depth);
    }
  }
}

TEST_F(ThreadCounts, RippleForEveryWarpAndPhase) {
  for (int32_t bits : {8, 32}) {
    TestImage a(bits, 190, 141, 3), b(bits, 190, 141, 3);
    FillRandom(a, 7 + bits, 5);
    for (int32_t quality : {1, 3}) {
      for (int32_t phase : {0, 45, 359}) {
        for (int32_t waveLength : {10, 17, 50}) {
          ExpectSameForEveryCount(
              {&a, &b},
              [&](std::vector<TestImage>& i) {
                ApplyRipple(i[0].get(), i[1].get(), waveLength, 100, 10, 1, phase, quality,
                            nullptr);
              },
              "ripple q" + std::to_string(quality) + " phase " + std::to_string(phase));
        }
      }
    }
  }
}

TEST_F(ThreadCounts, BrightnessScansAndBlends) {
  TestImage keep(8, 150, 120, 3), field(8, 150, 120, 3), title(8, 150, 120, 3);
  FillRandom(keep, 11);
  FillRandom(field, 12, 30);
  FillRandom(title, 13, 40);
  TestImage color24(24, 170, 130), color32(32, 170, 130), backdrop(24, 170, 130);
  FillRandom(color24, 14, 0);
  FillRandom(color32, 15, 0);
  FillRandom(backdrop, 16, 0);
  FlamePalette palette;
  BuildFlamePalette(testing::Rgb(0xFFFF00), testing::Rgb(0xFFB400), testing::Rgb(0xFF6400),
                    &palette);
  OpacityTable opacity;
  BuildOpacityTable(70, &opacity);
  const PixelRect rect{12, 7, 162, 127};
  ExpectSameForEveryCount(
      {&keep, &color24},
      [&](std::vector<TestImage>& i) { ScaleMaskByBrightness(i[1].get(), i[0].get(), &rect); },
      "brightness 24");
  ExpectSameForEveryCount(
      {&keep, &color32, &backdrop},
      [&](std::vector<TestImage>& i) {
        ScaleMaskByBlendedBrightness(i[1].get(), i[2].get(), i[0].get(), &rect);
      },
      "blended brightness");
  for (const TestImage* target : {&color24, &color32}) {
    ExpectSameForEveryCount(
        {&keep, &field, target},
        [&](std::vector<TestImage>& i) {
          CompositeFlamesToImage(i[0].get(), i[1].get(), &rect, &palette, &opacity, i[2].get(),
                                 nullptr);
        },
        "blend into image");
  }
  ExpectSameForEveryCount(
      {&keep, &field, &title, &color32},
      [&](std::vector<TestImage>& i) {
        CompositeFlamesRgba(i[0].get(), i[1].get(), i[2].get(), i[3].get(), &rect, &palette,
                            &opacity, nullptr);
      },
      "blend rgba");
  ExpectSameForEveryCount(
      {&title, &field, &keep},
      [&](std::vector<TestImage>& i) {
        CompositeFlameCoverage(i[0].get(), i[1].get(), i[2].get(), nullptr);
      },
      "coverage");

  for (const MemorySurfaceFormat& format :
       {MemorySurfaceFormat::X8R8G8B8(), MemorySurfaceFormat::R5G6B5()}) {
    auto blend = [&](int32_t threads) {
      SetThreadCount(threads);
      MemorySurface* surface = nullptr;
      EXPECT_EQ(CreateMemorySurface(format, 170, 130, 0, &surface), S_OK);
      for (SIZE_T k = 0; k < surface->ByteSize(); ++k) {
        surface->Pixels()[k] = static_cast<uint8_t>(k * 37 + 5);
      }
      CompositeFlamesToSurface(keep.get(), field.get(), &rect, &palette, &opacity, surface,
                               nullptr);
      std::vector<uint8_t> bytes(surface->Pixels(), surface->Pixels() + surface->ByteSize());
      surface->Release();
      return bytes;
    };
    const auto expected = blend(1);
    for (int32_t threads : kThreadCounts) EXPECT_EQ(blend(threads), expected) << threads;
  }
}

// ---- whole frames: bytes and the progress the host sees ----

TEST_F(ThreadCounts, PipelinesGiveTheSameFrameAndProgress) {
  constexpr int32_t kW = 260, kH = 190;
  TestImage shape(8, kW, kH, 3), color(32, kW, kH, 3), rgba(32, kW, kH, 3), backdrop(24, kW, kH, 3);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const bool letter = (x / 20) % 2 == 0 && x > 40 && x < 220 && y > 110 && y < 160;
      *shape.At(x, y) = letter ? static_cast<uint8_t>(255 - (x + y) % 40) : 0;
      rgba.At(x, y)[3] = *shape.At(x, y);
    }
  }
  FillRandom(color, 21, 0);
  FillRandom(backdrop, 22, 0);
  for (int32_t direction : {90, 0, 45, 300}) {
    for (int32_t inside : {0, 1}) {
      for (int target = 0; target < 4; ++target) {
        auto render = [&](int32_t threads) {
          SetThreadCount(threads);
          DefaultParams params;
          params.key.direction = direction;
          params.global.burnInside = inside;
          FireParamRefs refs = params.refs();
          const FramePosition frame{3, 20};
          TestImage s = shape, c = color, r = rgba, b = backdrop;
          MemorySurface* surface = nullptr;
          CreateMemorySurface(MemorySurfaceFormat::X8R8G8B8(), kW, kH, 0, &surface);
          std::memcpy(surface->Pixels(), color.Memory().data(),
                      std::min<size_t>(surface->ByteSize(), color.Memory().size()));
          ProgressRecorder progress;
          const PixelRect rect{10, 5, 250, 185};
          HRESULT hr = E_FAIL;
          switch (target) {
            case 0:
              hr = RenderSurfaceBurn(s.get(), &rect, &refs, 3, frame, surface, &progress);
              break;
            case 1:
              hr = RenderColorImageBurn(s.get(), &rect, &refs, 3, frame, c.get(), &progress);
              break;
            case 2:
              hr = RenderShapeImageBurn(s.get(), c.get(), &rect, &refs, 3, frame, &progress);
              break;
            default:
              hr = RenderRgbaImageBurn(r.get(), b.get(), &rect, &refs, 3, frame, &progress);
              break;
          }
          EXPECT_EQ(hr, S_OK);
          std::vector<uint8_t> bytes = s.Memory();
          for (const TestImage* image : {&c, &r}) {
            bytes.insert(bytes.end(), image->Memory().begin(), image->Memory().end());
          }
          bytes.insert(bytes.end(), surface->Pixels(), surface->Pixels() + surface->ByteSize());
          surface->Release();
          return std::make_pair(bytes, progress.positions);
        };
        const auto expected = render(1);
        for (int32_t threads : kThreadCounts) {
          const auto got = render(threads);
          EXPECT_TRUE(got.first == expected.first)
              << "target " << target << " direction " << direction << " inside " << inside
              << " threads " << threads;
          EXPECT_EQ(got.second, expected.second) << "progress, target " << target;
        }
      }
    }
  }
}

}  // namespace
}  // namespace lmx
