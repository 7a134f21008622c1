#include "platform/guid.h"

#include <gtest/gtest.h>

namespace {

TEST(Guid, RoundTripsThroughText) {
  auto g = ParseGuid("{080C56A5-D391-11D1-B7DE-0000E8498E0E}");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Data1, 0x080C56A5u);
  EXPECT_EQ(g->Data2, 0xD391);
  EXPECT_EQ(g->Data3, 0x11D1);
  EXPECT_EQ(g->Data4[0], 0xB7);
  EXPECT_EQ(g->Data4[7], 0x0E);
  EXPECT_EQ(FormatGuid(*g), "{080C56A5-D391-11D1-B7DE-0000E8498E0E}");
}

TEST(Guid, StandardByteLayout) {
  GUID g = *ParseGuid("{E3A31884-BD13-11d1-A8EF-0000E8498E0F}");
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&g);
  const uint8_t expected[16] = {0x84, 0x18, 0xA3, 0xE3, 0x13, 0xBD, 0xD1, 0x11,
                                0xA8, 0xEF, 0x00, 0x00, 0xE8, 0x49, 0x8E, 0x0F};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], expected[i]) << i;
}

TEST(Guid, RejectsMalformedText) {
  for (const char* text :
       {"", "{}", "080C56A5-D391-11D1-B7DE-0000E8498E0E", "{080C56A5-D391-11D1-B7DE-0000E8498E0}",
        "{080C56A5_D391-11D1-B7DE-0000E8498E0E}", "{080C56G5-D391-11D1-B7DE-0000E8498E0E}",
        "{080C56A5-D391-11D1-B7DE-0000E8498E0E}x"}) {
    EXPECT_FALSE(ParseGuid(text)) << text;
  }
}

}  // namespace
