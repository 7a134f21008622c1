#include "abi/param_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "host/param_fields.h"

namespace lmx {
namespace {

constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

// Written out independently of the table: where each field really is, in the panel's order.
struct Expected {
  const char* name;
  ParamRecord record;
  size_t offset;
  ParamKind kind;
  int32_t controlId;
};
const Expected kExpected[] = {
    {"strength", ParamRecord::kKey, offsetof(FireKeyParams, strength), ParamKind::kInt,
     IDC_STRENGTH_EDIT},
    {"amplitude", ParamRecord::kKey, offsetof(FireKeyParams, amplitude), ParamKind::kInt,
     IDC_AMPLITUDE_EDIT},
    {"direction", ParamRecord::kKey, offsetof(FireKeyParams, direction), ParamKind::kInt,
     IDC_DIRECTION_EDIT},
    {"softEdge", ParamRecord::kGlobal, offsetof(FireGlobalParams, softEdge), ParamKind::kInt,
     IDC_SOFT_EDGE_EDIT},
    {"waveLength", ParamRecord::kKey, offsetof(FireKeyParams, waveLength), ParamKind::kInt,
     IDC_WAVE_LENGTH_EDIT},
    {"opacity", ParamRecord::kKey, offsetof(FireKeyParams, opacity), ParamKind::kInt,
     IDC_OPACITY_EDIT},
    {"insideColor", ParamRecord::kKey, offsetof(FireKeyParams, insideColor), ParamKind::kColor,
     IDC_INSIDE_COLOR},
    {"middleColor", ParamRecord::kKey, offsetof(FireKeyParams, middleColor), ParamKind::kColor,
     IDC_MIDDLE_COLOR},
    {"outsideColor", ParamRecord::kKey, offsetof(FireKeyParams, outsideColor), ParamKind::kColor,
     IDC_OUTSIDE_COLOR},
    {"burnInside", ParamRecord::kGlobal, offsetof(FireGlobalParams, burnInside), ParamKind::kInt,
     IDC_BURN_INSIDE},
    {"rippleScale", ParamRecord::kKey, offsetof(FireKeyParams, rippleScale), ParamKind::kInt, 0},
    {"seed", ParamRecord::kGlobal, offsetof(FireGlobalParams, seed), ParamKind::kInt, 0},
};

TEST(ParamTable, EveryRowNamesItsFieldWhereTheRecordHoldsIt) {
  ASSERT_EQ(std::size(kExpected), std::size(kParamTable));
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    const Expected& e = kExpected[i];
    const ParamInfo& p = kParamTable[i];
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(p.name, e.name);
    EXPECT_EQ(p.record, e.record);
    EXPECT_EQ(p.offset, e.offset);
    EXPECT_EQ(p.kind, e.kind);
    EXPECT_EQ(p.controlId, e.controlId);
    EXPECT_EQ(p.keyable(), e.record == ParamRecord::kKey);
    EXPECT_EQ(FindParam(e.name), &p);
  }
  EXPECT_EQ(FindParam("Strength"), nullptr);  // names are case-sensitive
  EXPECT_EQ(FindParam(""), nullptr);
}

TEST(ParamTable, DefaultRecordsHoldTheFreshModuleBytes) {
  const uint8_t global[12] = {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t key[36] = {50,   0,    0,    0,    90,   0, 0, 0, 0x00, 0xFF, 0xFF, 0x00,
                           0xB4, 0xFF, 0x00, 0x64, 0xFF, 0, 0, 0, 1,    0,    0,    0,
                           17,   0,    0,    0,    60,   0, 0, 0, 50,   0,    0,    0};
  EXPECT_EQ(std::memcmp(&kDefaultGlobalParams, global, sizeof global), 0);
  EXPECT_EQ(std::memcmp(&kDefaultKeyParams, key, sizeof key), 0);
}

TEST(ParamTable, RangesAndTextsFollowThePanel) {
  for (const ParamInfo& p : kParamTable) {
    SCOPED_TRACE(p.name);
    EXPECT_NE(std::string(p.summary), "");
    // A tooltip exists exactly where the panel shows the parameter, under the control's id.
    EXPECT_EQ(p.tooltipId, p.controlId);
    EXPECT_LE(p.min, p.defaultValue);
    EXPECT_GE(p.max, p.defaultValue);
    EXPECT_LE(p.offeredMin, p.defaultValue);
    EXPECT_GE(p.offeredMax, p.defaultValue);
    if (p.controlId != 0) {
      // What the panel enforces is what users are offered.
      EXPECT_EQ(p.offeredMin, p.min);
      EXPECT_EQ(p.offeredMax, p.max);
    } else {
      // The panel enforces nothing, so the effect takes any int32.
      EXPECT_EQ(p.min, kIntMin);
      EXPECT_EQ(p.max, kIntMax);
    }
  }
  EXPECT_EQ(FindParam("seed")->offeredMin, 0);
  EXPECT_EQ(FindParam("seed")->offeredMax, 65535);
  EXPECT_EQ(FindParam("rippleScale")->offeredMin, 0);
  EXPECT_EQ(FindParam("rippleScale")->offeredMax, 10);
}

TEST(ParamTable, HostFieldsAreTheTable) {
  ASSERT_EQ(host::ParamFields().size(), std::size(kParamTable));
  EXPECT_EQ(host::ParamFields().data(), kParamTable);
  EXPECT_EQ(host::FindParamField("opacity"), FindParam("opacity"));
  EXPECT_EQ(host::FindParamField("reserved"), nullptr);
}

}  // namespace
}  // namespace lmx
