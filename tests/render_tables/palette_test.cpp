#include "render/palette.h"

#include <gtest/gtest.h>

#include <climits>

namespace lmx {
namespace {

constexpr BgrColor kInside{0, 255, 255};
constexpr BgrColor kMiddle{0, 180, 255};
constexpr BgrColor kOutside{0, 100, 255};

struct PaletteCase {
  int entry;
  BgrColor expected;
};

TEST(FlamePalette, DefaultColoursRampFromOutsideOverMiddleToInside) {
  FlamePalette palette;
  BuildFlamePalette(kInside, kMiddle, kOutside, &palette);
  const PaletteCase cases[] = {
      {0, {0, 0, 0}},       {1, {0, 100, 255}},   {64, {0, 100, 255}},  {65, {0, 101, 255}},
      {96, {0, 140, 255}},  {127, {0, 178, 255}}, {128, {0, 180, 255}}, {129, {0, 180, 255}},
      {191, {0, 217, 255}}, {254, {0, 254, 255}}, {255, {0, 255, 255}},
  };
  for (const PaletteCase& c : cases) {
    const BgrColor& e = palette.entries[c.entry];
    EXPECT_EQ(e.blue, c.expected.blue) << "entry " << c.entry;
    EXPECT_EQ(e.green, c.expected.green) << "entry " << c.entry;
    EXPECT_EQ(e.red, c.expected.red) << "entry " << c.entry;
  }
  for (int i = 1; i <= 64; ++i) EXPECT_EQ(palette.entries[i].green, 100) << "entry " << i;
}

// Falling ramps divide a negative product: truncation toward zero, not flooring.
TEST(FlamePalette, FallingRampsTruncateTowardZero) {
  FlamePalette palette;
  BuildFlamePalette(BgrColor{0, 0, 0}, BgrColor{0, 255, 0}, BgrColor{200, 0, 0}, &palette);
  EXPECT_EQ(palette.entries[65].blue, 197);  // 200 - 200/64 = 200 - 3.125
  EXPECT_EQ(palette.entries[127].blue, 4);   // 200 - 12600/64 = 200 - 196.875
  EXPECT_EQ(palette.entries[128].blue, 0);
  EXPECT_EQ(palette.entries[129].green, 253);  // 255 - 255/127 = 255 - 2.007
  EXPECT_EQ(palette.entries[254].green, 3);    // 255 - 32130/127 = 255 - 252.99
  EXPECT_EQ(palette.entries[255].green, 0);
  // Each channel ramps on its own.
  EXPECT_EQ(palette.entries[65].green, 3);  // 0 + 255/64
  EXPECT_EQ(palette.entries[65].red, 0);
}

struct OpacityCase {
  int32_t opacity;
  int entry;
  int expected;
};

// Numbers worked out by hand from the curve; products by 2.55 that land on a whole number
// in exact arithmetic fall just short of it in double and truncate one lower.
TEST(OpacityTable, HandDerivedEntries) {
  const OpacityCase cases[] = {
      {50, 1, 0},
      {50, 2, 1},
      {50, 3, 2},
      {50, 64, 63},
      {50, 127, 126},
      {50, 128, 127},
      {50, 129, 128},
      {50, 191, 190},
      {50, 254, 253},
      {50, 255, 255},
      {100, 1, 1},
      {100, 2, 3},
      {100, 3, 5},
      {100, 64, 127},
      {100, 127, 253},
      {100, 255, 255},
      {1, 64, 1},
      {1, 127, 2},
      {1, 128, 2},
      {1, 129, 4},
      {1, 191, 127},
      {1, 254, 253},
      // 1 * 100 * 2.55 comes out below 255: (32130 + 254) / 127, not (32130 + 255) / 127.
      {100, 254, 254},
      // 64 * 40 * 2.55 comes out exactly 6528 = 51 * 128.
      {40, 64, 51},
      {20, 128, 51},
  };
  for (const OpacityCase& c : cases) {
    OpacityTable table;
    BuildOpacityTable(c.opacity, &table);
    EXPECT_EQ(table.entries[c.entry], c.expected)
        << "opacity " << c.opacity << " entry " << c.entry;
  }
}

TEST(OpacityTable, EndsAreFixedForEveryOpacity) {
  for (int32_t opacity : {1, 2, 17, 50, 99, 100}) {
    OpacityTable table;
    BuildOpacityTable(opacity, &table);
    EXPECT_EQ(table.entries[0], 0) << opacity;
    EXPECT_EQ(table.entries[255], 255) << opacity;
  }
}

// Block values reach the table unclamped: products are formed in 64 bits and entries
// saturate instead of wrapping.
TEST(OpacityTable, OutOfRangeOpacitySaturates) {
  OpacityTable table;
  BuildOpacityTable(INT32_MAX, &table);
  EXPECT_EQ(table.entries[0], 0);
  for (int i = 1; i < 256; ++i) EXPECT_EQ(table.entries[i], 255) << i;

  BuildOpacityTable(-100, &table);
  for (int i = 0; i < 129; ++i) EXPECT_EQ(table.entries[i], 0) << i;
  // k = 126: (255 * 126 + T(-255.0 + epsilon)) / 127 = (32130 - 254) / 127.
  EXPECT_EQ(table.entries[254], 250);
  EXPECT_EQ(table.entries[255], 255);

  BuildOpacityTable(INT32_MIN, &table);
  for (int i = 0; i < 255; ++i) EXPECT_EQ(table.entries[i], 0) << i;
  EXPECT_EQ(table.entries[255], 255);

  BuildOpacityTable(0, &table);
  EXPECT_EQ(table.entries[127], 0);
  EXPECT_EQ(table.entries[128], 0);
  EXPECT_EQ(table.entries[254], 252);  // 255 * 126 / 127
}

}  // namespace
}  // namespace lmx
