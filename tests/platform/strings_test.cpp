#include "platform/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Convert(const char* src, int srcLen, DWORD flags = 0) {
  WCHAR out[64];
  int n = MultiByteToWideChar(CP_ACP, flags, src, srcLen, out, 64);
  if (n == 0) return u"<fail>";
  return std::u16string(out, static_cast<size_t>(n));
}

struct DecodeCase {
  const char* name;
  const char* bytes;
  std::u16string expected;  // as returned, terminator included
};

TEST(MultiByteToWideChar, DecodesUtf8AndReplacesMalformedBytes) {
  const DecodeCase cases[] = {
      {"ascii", "Fire", std::u16string(u"Fire\0", 5)},
      {"two-byte", "\xC3\xA9t\xC3\xA9", std::u16string(u"\u00E9t\u00E9\0", 4)},
      {"astral as a pair", "\xF0\x9F\x94\xA5", std::u16string(u"\U0001F525\0", 3)},
      {"stray continuation",
       "a\x80"
       "b",
       std::u16string(u"a\uFFFDb\0", 4)},
      {"invalid lead", "\xFF", std::u16string(u"\uFFFD\0", 2)},
      {"truncated sequence", "\xE2\x82", std::u16string(u"\uFFFD\0", 2)},
      {"overlong", "\xC0\xAF", std::u16string(u"\uFFFD\uFFFD\0", 3)},
      {"encoded surrogate", "\xED\xA0\x80", std::u16string(u"\uFFFD\uFFFD\uFFFD\0", 4)},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::u16string(u"\uFFFD\uFFFD\uFFFD\uFFFD\0", 5)},
      {"empty", "", std::u16string(u"\0", 1)},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(Convert(c.bytes, -1), c.expected) << c.name;
}

TEST(MultiByteToWideChar, SizeContract) {
  WCHAR out[8];
  // Size query counts the terminator when the source length is -1.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Fire", -1, nullptr, 0), 5);
  // An explicit length converts exactly those bytes, no terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Fire", 4, out, 8), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "Fire", 2, out, 8), 2);
  // A buffer one short fails.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Fire", -1, out, 4), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Fire", -1, out, 5), 5);
  // A pair needs two units.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xF0\x9F\x94\xA5", 4, out, 1), 0);
  // Bad arguments.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Fire", 0, out, 8), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, out, 8), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Fire", -2, out, 8), 0);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "Fire", -1, out, 8), 0);
  // Strict mode refuses instead of substituting.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a\xFF", -1, out, 8), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a", -1, out, 8), 2);
}

TEST(WideCharToMultiByte, RoundTripsAndReplacesLoneSurrogates) {
  const char* text = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\xA5";
  WCHAR wide[32];
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 32), 0);
  char back[32];
  int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 32, nullptr, nullptr);
  EXPECT_EQ(n, static_cast<int>(std::string(text).size()) + 1);
  EXPECT_STREQ(back, text);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr), n);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, n - 1, nullptr, nullptr), 0);

  const WCHAR lone[] = {u'a', 0xD800, u'b', 0};
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, back, 32, nullptr, nullptr), 6);
  EXPECT_STREQ(back,
               "a\xEF\xBF\xBD"
               "b");
}

class StringTableTest : public ::testing::Test {
 protected:
  static constexpr StringResource kTable[] = {
      {100, "Fire"},
      {102, "Unable to load the DLL. Cannot display plug-in error message."},
      {200, "caf\xC3\xA9"},
  };
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x5100);
  void SetUp() override { ASSERT_TRUE(RegisterStringTable(instance, kTable, 3)); }
  void TearDown() override { UnregisterStringTable(instance); }
};

TEST_F(StringTableTest, LoadStringACopiesTruncatesAndTerminates) {
  char buffer[260];
  EXPECT_EQ(LoadStringA(instance, 100, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "Fire");
  // At most bufferMax - 1 bytes, then the terminator.
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(LoadStringA(instance, 100, small, 4), 3);
  EXPECT_STREQ(small, "Fir");
  EXPECT_EQ(LoadStringA(instance, 100, small, 1), 0);
  EXPECT_STREQ(small, "");
  // A cut never splits a character: "caf" + the first byte of U+00E9 would not decode.
  char cut[6];
  EXPECT_EQ(LoadStringA(instance, 200, cut, 5), 3);
  EXPECT_STREQ(cut, "caf");
  EXPECT_EQ(LoadStringA(instance, 200, cut, 6), 5);
}

TEST_F(StringTableTest, MissingStringsAndInstancesLeaveAnEmptyString) {
  char buffer[16] = "garbage";
  EXPECT_EQ(LoadStringA(instance, 101, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  strcpy(buffer, "garbage");
  EXPECT_EQ(LoadStringA(reinterpret_cast<HINSTANCE>(0x5200), 100, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(LoadStringA(instance, 100, nullptr, 16), 0);

  UnregisterStringTable(instance);
  EXPECT_EQ(LoadStringA(instance, 100, buffer, sizeof buffer), 0);
}

TEST_F(StringTableTest, ReRegisteringReplacesTheTable) {
  static constexpr StringResource kOther[] = {{100, "Flame"}};
  ASSERT_TRUE(RegisterStringTable(instance, kOther, 1));
  char buffer[16];
  EXPECT_EQ(LoadStringA(instance, 100, buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "Flame");
  EXPECT_EQ(LoadStringA(instance, 102, buffer, sizeof buffer), 0);
}

TEST(WideStrings, LengthAndBoundedCopy) {
  EXPECT_EQ(lstrlenW(u"Fire"), 4);
  EXPECT_EQ(lstrlenW(u""), 0);
  EXPECT_EQ(lstrlenW(nullptr), 0);

  WCHAR dst[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(lstrcpynW(dst, u"Fire", 8), dst);
  EXPECT_EQ(std::u16string(dst), u"Fire");
  lstrcpynW(dst, u"Fire", 3);
  EXPECT_EQ(std::u16string(dst), u"Fi");
  lstrcpynW(dst, u"Fire", 1);
  EXPECT_EQ(dst[0], 0);
  dst[0] = u'x';
  lstrcpynW(dst, u"Fire", 0);  // no room at all: untouched
  EXPECT_EQ(dst[0], u'x');
  lstrcpynW(dst, nullptr, 8);
  EXPECT_EQ(dst[0], 0);
}

}  // namespace
