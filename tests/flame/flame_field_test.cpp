#include "flame/flame_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "flame/noise.h"
#include "flame/random.h"
#include "platform/memory.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/report_recorder.h"
#include "tests/support/test_images.h"

namespace {

using lmx::testing::TestImage;

HRESULT Generate(const TestImage& src, const TestImage& dst, int32_t direction, int32_t reach,
                 int32_t flickerPhase = 50, lmx::ProgressMeter* meter = nullptr) {
  return lmx::GenerateFlameField(src.get(), dst.get(), direction, reach, flickerPhase, meter);
}

void FillRandom(TestImage& image, uint32_t seed) {
  std::mt19937 rng(seed);
  for (auto& b : image.Memory()) b = static_cast<uint8_t>(rng());
}

// A shape: a few bright blocks with soft rims on black.
void FillShape(TestImage& image) {
  for (int32_t y = 0; y < image.buffer().height; ++y) {
    for (int32_t x = 0; x < image.buffer().width; ++x) {
      int v = ((x / 5 + y / 4) % 3 == 0) ? 255 : 0;
      if (v == 0 && (x % 5 == 0 || y % 4 == 0)) v = 90;
      image.Plane(x, y) = static_cast<uint8_t>(v);
    }
  }
}

std::vector<int32_t> Trace(int32_t x1, int32_t y1) {
  int32_t n = lmx::TraceLine(0, 0, x1, y1, nullptr);
  std::vector<int32_t> points(2 * static_cast<size_t>(n), -99);
  EXPECT_EQ(lmx::TraceLine(0, 0, x1, y1, points.data()), n);
  return points;
}

TEST(TraceLine, RasterisesFromTheFirstEnd) {
  const struct {
    int32_t x1, y1;
    std::vector<int32_t> points;
  } cases[] = {
      {-5, 0, {0, 0, -1, 0, -2, 0, -3, 0, -4, 0, -5, 0}},
      {3, 3, {0, 0, 1, 1, 2, 2, 3, 3}},
      {4, 2, {0, 0, 1, 1, 2, 1, 3, 2, 4, 2}},
      {-5, 1, {0, 0, -1, 0, -2, 0, -3, 1, -4, 1, -5, 1}},  // direction 10, reach 5
      {1, -3, {0, 0, 0, -1, 1, -2, 1, -3}},                // row major
      {0, 0, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trace(c.x1, c.y1), c.points) << c.x1 << ", " << c.y1;
  }
  EXPECT_EQ(lmx::TraceLine(7, 3, -7, 17, nullptr), 15);
}

TEST(FlameFieldArguments, RefusedBeforeAnyAllocation) {
  TestImage src8(8, 6, 4, 3), src32(32, 6, 4, 3), src24(24, 6, 4, 3);
  src8.Fill(200);
  src32.Fill(200);
  src24.Fill(200);
  TestImage wide(8, 7, 4, 3), tall(8, 6, 5, 3), dst8(8, 6, 4, 3), dst32(32, 6, 4, 3);
  dst8.Fill(7);
  dst32.Fill(7);
  const struct {
    const TestImage* src;
    const TestImage* dst;
    int32_t reach;
    HRESULT expected;
  } cases[] = {
      {&src24, &dst8, 10, E_FAIL},      {&src8, &wide, 10, E_FAIL},
      {&src8, &tall, 10, E_FAIL},       {&src8, &dst32, 10, E_FAIL},
      {&src32, &dst8, 10, E_FAIL},      {&src8, &dst8, 1, E_INVALIDARG},
      {&src8, &dst8, -7, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    for (int32_t direction : {0, 45, 90}) {
      long attempts = allocation_faults::Attempts();
      std::vector<uint8_t> before = c.dst->Memory();
      EXPECT_EQ(Generate(*c.src, *c.dst, direction, c.reach), c.expected);
      EXPECT_EQ(allocation_faults::Attempts(), attempts);
      EXPECT_EQ(c.dst->Memory(), before);
    }
  }
  EXPECT_EQ(lmx::GenerateFlameField(nullptr, dst8.get(), 90, 10, 0, nullptr), E_POINTER);
}

// One line of 12 pixels in sweep order, reach 8 and seed 1: the draws 41, 18467, 6334, 26500,
// 19169, 15724 give stretch lengths 0, 4, 1, 6, 4, 3. Stretches: [10 0 0 0] max at 0, advance
// 1; [0] zeros, advance 1; [0 0 90 0 0 0] max at 2: tongue over 1 pixel, advance 3; [0 0 0 0]
// zeros; [0 0 200] max at 2: tongue over 1 pixel. The line is one pixel across and every
// noise coordinate a whole number, so the turbulence is 0: k = 0.75, M = 1 / 1.5, S = 1 / 3.
// Tongue values trunc(S * 90) = 30 and trunc(S * 200) = 66 (the start values are 0).
TEST(StraightSweep, HandDerivedLine) {
  const uint8_t line[12] = {10, 0, 0, 0, 90, 0, 0, 0, 0, 0, 0, 200};
  uint8_t expected[12];
  std::copy(line, line + 12, expected);
  expected[3] = 30;
  expected[10] = 66;

  const struct {
    int32_t direction;
    bool rows;
    bool reversed;  // sweep runs towards column or row 0
  } cases[] = {{180, true, false}, {0, true, true}, {90, false, false}, {270, false, true}};
  for (int32_t bits : {8, 32}) {
    for (const auto& c : cases) {
      const int32_t w = c.rows ? 12 : 1, h = c.rows ? 1 : 12;
      TestImage src(bits, w, h, 3), dst(bits, w, h, 3);
      src.Fill(0x5A);
      auto at = [&](TestImage& image, int i) -> uint8_t& {
        int j = c.reversed ? 11 - i : i;
        return c.rows ? image.Plane(j, 0) : image.Plane(0, j);
      };
      for (int i = 0; i < 12; ++i) at(src, i) = line[i];
      lmx::SeedRandom(1);
      ASSERT_EQ(Generate(src, dst, c.direction, 8, 37), S_OK);
      for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(at(dst, i), expected[i])
            << "direction " << c.direction << " bits " << bits << " position " << i;
      }
      if (bits == 32) {  // colour bytes come along with the copy
        for (int i = 0; i < 12; ++i) {
          const uint8_t* px = lmx::PixelAt(dst.buffer(), c.rows ? i : 0, c.rows ? 0 : i);
          EXPECT_EQ(px[0], 0x5A);
          EXPECT_EQ(px[2], 0x5A);
        }
      }
    }
  }
}

// Direction 45, reach 5: ex = -4, ey = 4, stroke (0,0) (-1,1) (-2,2) (-3,3) (-4,4), n = 5.
// A 5 x 5 black image with 200 at (1, 3). Rows go top down, columns right to left, so the
// first start pixel is (4, 0); seed 10000 draws 32694 first: len = 4, capped by K = 4. The
// search looks at (3,1) (2,2) (1,3) and finds 200 at u = 3. nx = 5 / 5 = 1, ny = 0: whole, so
// the turbulence is 0, k = 0.75, M = 1 / 2.25, S = 1 - M: (2,2) gets trunc(S * 200) = 111,
// then S - M: (3,1) gets trunc(22.2) = 22, then S < 0. The four points are marked visited;
// every other stroke through the 200 starts on a visited pixel or has no room below, so
// nothing else changes whatever the later draws.
TEST(ObliqueSweep, HandDerivedStroke) {
  for (int32_t bits : {8, 32}) {
    TestImage src(bits, 5, 5, 3), dst(bits, 5, 5, 3);
    dst.Fill(9);
    src.Plane(1, 3) = 200;
    lmx::SeedRandom(10000);
    ASSERT_EQ(Generate(src, dst, 45, 5, 80), S_OK);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 5; ++x) {
        int expected = 0;
        if (x == 1 && y == 3) expected = 200;
        if (x == 2 && y == 2) expected = 111;
        if (x == 3 && y == 1) expected = 22;
        EXPECT_EQ(dst.Plane(x, y), expected) << bits << " bits at " << x << ", " << y;
      }
    }
  }
}

TEST(FlameField, UniformSourcesAreLeftAsTheyAre) {
  for (int32_t bits : {8, 32}) {
    for (uint8_t level : {uint8_t{0}, uint8_t{255}}) {
      for (int32_t direction : {0, 30, 90, 135, 180, 200, 270, 315, 359}) {
        TestImage src(bits, 23, 17, 3), dst(bits, 23, 17, 3);
        src.Fill(level);
        dst.Fill(77);
        lmx::SeedRandom(5);
        ASSERT_EQ(Generate(src, dst, direction, 12), S_OK);
        for (int32_t y = 0; y < 17; ++y) {
          for (int32_t x = 0; x < 23; ++x) {
            ASSERT_EQ(dst.Plane(x, y), level) << direction << " at " << x << ", " << y;
          }
        }
      }
    }
  }
}

// Every tongue value lies at or above the source, and for the straight sweeps it is fed by a
// brighter pixel fewer than `reach` steps upwind.
TEST(FlameField, TonguesOnlyBrightenFromUpwind) {
  const int32_t reach = 9;
  const struct {
    int32_t direction, dx, dy;  // step from a pixel towards the pixels that can feed it
  } cases[] = {{0, -1, 0}, {90, 0, 1}, {180, 1, 0}, {270, 0, -1}, {45, 0, 0}, {250, 0, 0}};
  for (const auto& c : cases) {
    TestImage src(8, 40, 30, 3), dst(8, 40, 30, 3);
    FillShape(src);
    lmx::SeedRandom(3);
    ASSERT_EQ(Generate(src, dst, c.direction, reach), S_OK);
    int changed = 0;
    for (int32_t y = 0; y < 30; ++y) {
      for (int32_t x = 0; x < 40; ++x) {
        ASSERT_GE(dst.Plane(x, y), src.Plane(x, y));
        if (dst.Plane(x, y) == src.Plane(x, y)) continue;
        ++changed;
        if (c.dx == 0 && c.dy == 0) continue;
        bool fed = false;
        for (int i = 1; i < reach && !fed; ++i) {
          int32_t fx = x + i * c.dx, fy = y + i * c.dy;
          if (fx < 0 || fy < 0 || fx >= 40 || fy >= 30) break;
          fed = src.Plane(fx, fy) >= dst.Plane(x, y);
        }
        EXPECT_TRUE(fed) << c.direction << " at " << x << ", " << y;
      }
    }
    EXPECT_GT(changed, 0) << c.direction;
  }
}

TEST(FlameField, DirectionIsReducedIntoOneTurn) {
  const struct {
    int32_t given, reduced;
  } cases[] = {{-1, 359}, {450, 90}, {-270, 90}, {721, 1}, {-3600, 0}, {1000, 280}};
  for (const auto& c : cases) {
    TestImage src(8, 31, 19, 3), a(8, 31, 19, 3), b(8, 31, 19, 3);
    FillShape(src);
    lmx::SeedRandom(11);
    ASSERT_EQ(Generate(src, a, c.given, 10), S_OK);
    lmx::SeedRandom(11);
    ASSERT_EQ(Generate(src, b, c.reduced, 10), S_OK);
    EXPECT_EQ(a.Memory(), b.Memory()) << c.given;
  }
}

// Only the tongue values follow the noise depth: the draws, stretches and marks do not.
TEST(FlameField, FlickerPhaseChangesValuesButNotDraws) {
  for (int32_t direction : {90, 45, 300}) {
    TestImage src(8, 37, 29, 3), a(8, 37, 29, 3), b(8, 37, 29, 3);
    FillShape(src);
    lmx::SeedRandom(21);
    ASSERT_EQ(Generate(src, a, direction, 14, 0), S_OK);
    int32_t nextA = lmx::NextRandom();
    lmx::SeedRandom(21);
    ASSERT_EQ(Generate(src, b, direction, 14, 100), S_OK);
    EXPECT_EQ(lmx::NextRandom(), nextA) << direction;
    EXPECT_NE(a.Memory(), b.Memory()) << direction;
  }
}

// One-pixel-high and one-pixel-wide images still take every sweep: the window shrinks to the
// image and each row is copied before its tongues are drawn.
TEST(FlameField, ThinAndFlatImagesAreSwept) {
  for (int32_t direction : {359, 1, 45, 120, 200}) {
    for (int32_t bits : {8, 32}) {
      TestImage src(bits, 50, 1, 3), dst(bits, 50, 1, 3);
      src.Fill(0x33);
      for (int32_t x = 0; x < 50; ++x) src.Plane(x, 0) = static_cast<uint8_t>((x * 37) % 256);
      lmx::SeedRandom(2);
      ASSERT_EQ(Generate(src, dst, direction, 60), S_OK);
      for (int32_t x = 0; x < 50; ++x) {
        EXPECT_GE(dst.Plane(x, 0), src.Plane(x, 0));
        if (bits == 32) {
          EXPECT_EQ(lmx::PixelAt(dst.buffer(), x, 0)[1], 0x33);
        }
      }
      TestImage column(bits, 1, 50, 3), columnOut(bits, 1, 50, 3);
      ASSERT_EQ(Generate(column, columnOut, direction, 60), S_OK);
    }
  }
}

// A reach far beyond the image keeps the stroke memory bounded and the result well defined.
TEST(FlameField, HugeReachIsBounded) {
  for (int32_t direction : {30, 90, 200, 0}) {
    TestImage src(8, 20, 15, 3), dst(8, 20, 15, 3);
    FillShape(src);
    lmx::SeedRandom(4);
    ASSERT_EQ(Generate(src, dst, direction, 2000000000), S_OK) << direction;
    for (int32_t y = 0; y < 15; ++y) {
      for (int32_t x = 0; x < 20; ++x) ASSERT_GE(dst.Plane(x, y), src.Plane(x, y));
    }
  }
}

TEST(FlameField, EmptyImagesAreAccepted) {
  TestImage src(8, 0, 5, 3), dst(8, 0, 5, 3), flat(8, 7, 0, 3), flatOut(8, 7, 0, 3);
  EXPECT_EQ(Generate(src, dst, 45, 10), S_OK);
  EXPECT_EQ(Generate(flat, flatOut, 90, 10), S_OK);
}

TEST(FlameField, ReportsEveryFailedAllocationAndLeavesNoTrace) {
  const struct {
    int32_t direction;
    long failing;
    int32_t sourceId, sourceLine;
  } cases[] = {
      {90, 1, 6, 112},  {90, 2, 6, 116}, {90, 3, 2, 160},  {90, 4, 2, 165},  {270, 1, 6, 112},
      {270, 2, 6, 116}, {0, 1, 2, 160},  {180, 2, 2, 165}, {45, 1, 2, 160},  {45, 2, 2, 165},
      {45, 3, 6, 574},  {45, 4, 6, 583}, {300, 3, 6, 574}, {300, 4, 6, 583},
  };
  for (const auto& c : cases) {
    TestImage src(8, 16, 12, 3), dst(8, 16, 12, 3);
    dst.Fill(3);
    FillShape(src);
    lmx::testing::ReportRecorder reports;
    long live = allocation_faults::LiveBlocks();
    allocation_faults::FailNth(c.failing);
    EXPECT_EQ(Generate(src, dst, c.direction, 10), E_OUTOFMEMORY)
        << c.direction << " / " << c.failing;
    allocation_faults::Reset();
    ASSERT_EQ(reports.Records().size(), 1u) << c.direction << " / " << c.failing;
    const auto& r = reports.Records()[0];
    EXPECT_EQ(r.errorClass, 0);
    EXPECT_EQ(r.errorCode, 1);
    EXPECT_EQ(r.sourceId, c.sourceId);
    EXPECT_EQ(r.sourceLine, c.sourceLine);
    EXPECT_EQ(allocation_faults::LiveBlocks(), live);
    EXPECT_EQ(lmx::NoisePermutation(), nullptr);
    for (uint8_t b : dst.Pixels()) ASSERT_EQ(b, 3);
    ASSERT_TRUE(dst.SpareIntact());
  }
  // With every allocation granted, the sites above are all there are.
  for (int32_t direction : {90, 45}) {
    TestImage src(8, 16, 12, 3), dst(8, 16, 12, 3);
    lmx::testing::ReportRecorder reports;
    allocation_faults::FailNth(5);
    EXPECT_EQ(Generate(src, dst, direction, 10), S_OK);
    allocation_faults::Reset();
    EXPECT_TRUE(reports.Records().empty());
  }
}

TEST(FlameField, MovesTheMeterOncePerLine) {
  const struct {
    int32_t direction, width, height;
    std::vector<int32_t> positions;
  } cases[] = {
      {0, 5, 4, {102, 104, 106}},   // rows: position + y * 8 / 4
      {90, 4, 6, {102, 104, 106}},  // columns: position + x * 8 / 4
      {45, 6, 3, {102, 105}},       // oblique: rows, 8 / 3
      {200, 6, 16, {101, 102, 103, 104, 105, 106, 107}},
  };
  for (const auto& c : cases) {
    TestImage src(8, c.width, c.height, 3), dst(8, c.width, c.height, 3);
    lmx::testing::ProgressRecorder recorder;
    lmx::ProgressMeter meter;
    meter.enabled = 1;
    meter.position = 100;
    meter.stepSize = 8;
    meter.progress = &recorder;
    ASSERT_EQ(Generate(src, dst, c.direction, 6, 0, &meter), S_OK);
    EXPECT_EQ(recorder.positions, c.positions) << c.direction;
    EXPECT_EQ(meter.position, 100);
    meter.enabled = 0;
    recorder.positions.clear();
    ASSERT_EQ(Generate(src, dst, c.direction, 6, 0, &meter), S_OK);
    EXPECT_TRUE(recorder.positions.empty());
    meter.progress = nullptr;
  }
}

// The sweeps as the rules read, without the generator's shortcuts: a visited flag for every
// pixel instead of a ring of window rows, every stroke point stored, no early stop at 255,
// K searched point by point. The generator must agree bit for bit and in its draws, also
// where the window is the whole plane, the image is one row or column thin, or the stroke
// leaves the image at once.
class WrittenRules {
 public:
  WrittenRules(std::vector<uint8_t> source, int32_t width, int32_t height)
      : src_(std::move(source)), w_(width), h_(height) {}

  std::vector<uint8_t> Run(int32_t direction, int32_t reach, int32_t flickerPhase) {
    direction = ((direction % 360) + 360) % 360;
    dst_ = src_;
    z_ = flickerPhase * 0.01;
    invH_ = 1.0 / h_;
    invW_ = 1.0 / w_;
    EXPECT_EQ(lmx::InitNoiseTables(50), 1);
    if (direction % 90 == 0) {
      Straight(direction, reach);
    } else {
      Oblique(direction, reach);
    }
    lmx::FreeNoiseTables();
    return dst_;
  }

 private:
  // Step M and starting weight S of a tongue whose maximum lies u steps in.
  void Flicker(double nx, double ny, int64_t u, double* m, double* s) const {
    double t = lmx::Turbulence(nx, ny, z_, 50, 1.0, 5.0, 0);
    double k = (t * 3.3333333333333335 - 0.5) * 0.5 + 1.0;
    *m = 1.0 / (k * static_cast<double>(u));
    *s = 1.0 - *m;
  }

  void Straight(int32_t direction, int32_t reach) {
    const bool rows = direction == 0 || direction == 180;
    const int32_t lines = rows ? h_ : w_, length = rows ? w_ : h_;
    const int32_t sigma = direction == 0 || direction == 270 ? -1 : 1;
    const double alongStep = rows ? invH_ : invW_;
    double cross = 0.0;
    for (int32_t line = 0; line < lines; ++line) {
      auto at = [&](int64_t p) { return rows ? line * w_ + p : p * w_ + line; };
      int64_t p = sigma < 0 ? length - 1 : 0;
      double along = sigma < 0 ? (rows ? w_ * invH_ : h_ * invW_) : 0.0;
      while (sigma > 0 ? p < length : p >= 0) {
        int64_t len = static_cast<int64_t>(lmx::NextRandom() * static_cast<double>(reach) *
                                           0.000030517578125);
        if (sigma > 0 && p + len > length) len = length - p;
        if (sigma < 0 && p - len < -1) len = p + 1;
        int32_t m = 0;
        int64_t u = 0;
        for (int64_t i = 0; i < len; ++i) {
          if (src_[at(p + sigma * i)] > m) {
            m = src_[at(p + sigma * i)];
            u = i;
          }
        }
        if (u >= 2) {
          double step, weight;
          Flicker(rows ? along : cross, rows ? cross : along, u, &step, &weight);
          for (int64_t i = u - 1; i >= 1; --i) {
            int32_t value =
                static_cast<int32_t>((1 - weight) * src_[at(p)] + weight * src_[at(p + sigma * u)]);
            if (value > src_[at(p + sigma * i)]) dst_[at(p + sigma * i)] = value;
            weight -= step;
            if (weight < 0) break;
          }
        }
        if (u > 0 || m > 0) len = u + 1;
        p += sigma * len;
        along = sigma > 0 ? along + len * alongStep : along - len * alongStep;
      }
      cross = cross + (rows ? invW_ : invH_);
    }
  }

  void Oblique(int32_t direction, int32_t reach) {
    auto round = [](double x) { return static_cast<int32_t>(x < 0 ? x - 0.5 : x + 0.5); };
    const double theta = direction * 0.017453292519944444;
    const int32_t ex = -round(reach * std::cos(theta));
    const int32_t ey = -round(-(reach * std::sin(theta)));
    const int32_t n = lmx::TraceLine(0, 0, ex, ey, nullptr);
    std::vector<int32_t> pts(2 * static_cast<size_t>(n));
    lmx::TraceLine(0, 0, ex, ey, pts.data());
    std::vector<uint8_t> visited(dst_.size(), 0);
    const bool downward = direction < 180, rightToLeft = direction < 90 || direction > 270;
    double ny = downward ? 0.0 : h_ * invW_;
    for (int32_t line = 0; line < h_; ++line) {
      const int32_t y = downward ? line : h_ - 1 - line;
      int32_t limit = 0;
      for (int32_t k = 1; k < n; ++k) {
        if (y + pts[2 * k + 1] >= 0 && y + pts[2 * k + 1] < h_) limit = k;
      }
      double nx = rightToLeft ? w_ * invH_ : 0.0;
      for (int32_t j = 0; j < w_; ++j) {
        const int32_t x = rightToLeft ? w_ - 1 - j : j;
        auto at = [&](int32_t k) { return (y + pts[2 * k + 1]) * w_ + x + pts[2 * k]; };
        if (!visited[at(0)]) {
          int64_t len =
              static_cast<int64_t>(lmx::NextRandom() * static_cast<double>(n) * 0.000030517578125);
          if (len > limit) len = limit;
          int32_t m = src_[at(0)], u = 0, looked = 1;
          for (int32_t k = 1; k < len; ++k) {
            if (x + pts[2 * k] < 0 || x + pts[2 * k] >= w_) break;
            if (src_[at(k)] > m) {
              m = src_[at(k)];
              u = k;
            }
            looked = k + 1;
          }
          if (u >= 2) {
            double step, weight;
            Flicker(nx, ny, u, &step, &weight);
            for (int32_t k = u - 1; k >= 1; --k) {
              if (!visited[at(k)]) {
                int32_t value = static_cast<int32_t>((1 - weight) * src_[at(0)] + weight * m);
                if (value > dst_[at(k)]) dst_[at(k)] = static_cast<uint8_t>(value);
              }
              weight -= step;
              if (weight < 0) break;
            }
          }
          const int32_t marked = u > 0 || m > 0 ? u + 1 : looked;
          for (int32_t k = 0; k < marked; ++k) visited[at(k)] = 1;
        }
        nx = rightToLeft ? nx - invH_ : nx + invH_;
      }
      ny = downward ? ny + invW_ : ny - invW_;
    }
  }

  std::vector<uint8_t> src_, dst_;
  int32_t w_, h_;
  double z_ = 0, invH_ = 0, invW_ = 0;
};

TEST(FlameField, AgreesWithTheWrittenRules) {
  std::mt19937 rng(3);
  for (int iteration = 0; iteration < 1500; ++iteration) {
    const int32_t w = 1 + static_cast<int32_t>(rng() % 30),
                  h = 1 + static_cast<int32_t>(rng() % 30);
    const int32_t straight[] = {0, 90, 180, 270, -90, 450};
    const int32_t direction =
        rng() % 3 == 0 ? straight[rng() % 6] : static_cast<int32_t>(rng() % 1440) - 720;
    const int32_t reach = 2 + static_cast<int32_t>(rng() % 70);
    const int32_t phase = static_cast<int32_t>(rng() % 101);
    TestImage src(8, w, h, 3), dst(8, w, h, 3);
    dst.Fill(7);
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
    const int kind = static_cast<int>(rng() % 3);  // noise, sparse sparks, hard shapes
    for (auto& v : plane) {
      v = static_cast<uint8_t>(kind == 0   ? rng()
                               : kind == 1 ? (rng() % 4 ? 0 : rng())
                                           : (rng() % 3 ? 0 : 255));
    }
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) src.Plane(x, y) = plane[static_cast<size_t>(y) * w + x];
    }
    const uint32_t seed = static_cast<uint32_t>(rng());
    lmx::SeedRandom(seed);
    ASSERT_EQ(Generate(src, dst, direction, reach, phase), S_OK);
    const int32_t nextAfterGenerator = lmx::NextRandom();
    lmx::SeedRandom(seed);
    std::vector<uint8_t> expected = WrittenRules(plane, w, h).Run(direction, reach, phase);
    SCOPED_TRACE(::testing::Message() << w << "x" << h << " direction " << direction << " reach "
                                      << reach << " phase " << phase);
    ASSERT_EQ(lmx::NextRandom(), nextAfterGenerator) << "a different number of draws";
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        ASSERT_EQ(dst.Plane(x, y), expected[static_cast<size_t>(y) * w + x]) << x << ", " << y;
      }
    }
  }
}

// Sweeps over 8-bit planes and over the alpha of 32-bit images agree.
TEST(FlameField, PlaneOfThirtyTwoBitImagesMatchesEightBit) {
  for (int32_t direction : {0, 90, 180, 270, 60, 160, 240, 330}) {
    TestImage src8(8, 33, 21, 3), dst8(8, 33, 21, 3), src32(32, 33, 21, 3), dst32(32, 33, 21, 3);
    FillShape(src8);
    FillRandom(src32, 9);
    for (int32_t y = 0; y < 21; ++y) {
      for (int32_t x = 0; x < 33; ++x) src32.Plane(x, y) = src8.Plane(x, y);
    }
    lmx::SeedRandom(8);
    ASSERT_EQ(Generate(src8, dst8, direction, 11), S_OK);
    lmx::SeedRandom(8);
    ASSERT_EQ(Generate(src32, dst32, direction, 11), S_OK);
    for (int32_t y = 0; y < 21; ++y) {
      for (int32_t x = 0; x < 33; ++x) {
        ASSERT_EQ(dst32.Plane(x, y), dst8.Plane(x, y)) << direction;
        const uint8_t* s = lmx::PixelAt(src32.buffer(), x, y);
        const uint8_t* d = lmx::PixelAt(dst32.buffer(), x, y);
        ASSERT_EQ(std::vector<uint8_t>(d, d + 3), std::vector<uint8_t>(s, s + 3));
      }
    }
  }
}

}  // namespace
