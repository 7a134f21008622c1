// Titles as the command draws them: shaped as HarfBuzz shapes them, lines, their alignment
// and spacing, sizes that do not fit, font fallback, and font families that are not
// installed.
#include "media/title/title_renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "media/png/png_codec.h"

namespace lmx::host {
namespace {

// The rows with ink, grouped into bands separated by empty rows.
struct Band {
  int32_t top, bottom;  // rows, bottom exclusive
  int32_t left, right;  // columns, right exclusive
};

std::vector<Band> InkBands(const Picture& p) {
  std::vector<Band> bands;
  bool inBand = false;
  for (int32_t y = 0; y < p.height; ++y) {
    int32_t left = INT32_MAX, right = INT32_MIN;
    for (int32_t x = 0; x < p.width; ++x) {
      if (p.Row(y)[x] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x + 1);
    }
    if (right < 0) {
      inBand = false;
      continue;
    }
    if (!inBand) bands.push_back(Band{y, y + 1, left, right});
    Band& b = bands.back();
    b.bottom = y + 1;
    b.left = std::min(b.left, left);
    b.right = std::max(b.right, right);
    inBand = true;
  }
  return bands;
}

Picture Render(const TitleText& title, int32_t width = 400, int32_t height = 300) {
  Picture p;
  std::string error;
  EXPECT_TRUE(RenderTitle(title, width, height, &p, &error)) << error;
  return p;
}

TitleText Text(const std::string& text, int32_t size = 40) {
  TitleText t;
  t.text = text;
  t.pixelSize = size;
  return t;
}

TEST(TitleRenderer, LinesAreStackedAndAlignedAgainstEachOther) {
  struct Case {
    TitleAlign align;
    const char* name;
  } cases[] = {
      {TitleAlign::kLeft, "left"}, {TitleAlign::kCenter, "center"}, {TitleAlign::kRight, "right"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TitleText t = Text("HOT HOT HOT\nTI");
    t.align = c.align;
    const std::vector<Band> bands = InkBands(Render(t));
    ASSERT_EQ(bands.size(), 2u);
    const Band &wide = bands[0], &narrow = bands[1];
    EXPECT_LT(wide.bottom, narrow.top);
    EXPECT_LT(narrow.right - narrow.left, wide.right - wide.left);
    switch (c.align) {
      case TitleAlign::kLeft:
        EXPECT_EQ(narrow.left, wide.left);
        break;
      case TitleAlign::kRight:
        EXPECT_EQ(narrow.right, wide.right);
        break;
      case TitleAlign::kCenter:
        EXPECT_LE(std::abs((narrow.left + narrow.right) - (wide.left + wide.right)), 2);
        break;
    }
    // The block is centred in the frame whatever the alignment inside it.
    EXPECT_LE(std::abs(wide.left + wide.right - 400), 2);
  }
}

TEST(TitleRenderer, LineSpacingScalesTheDistanceOfBaselines) {
  TitleText one = Text("II\nII"), two = Text("II\nII");
  two.lineSpacing = 2.0;
  const std::vector<Band> a = InkBands(Render(one)), b = InkBands(Render(two));
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  const int32_t stepA = a[1].top - a[0].top, stepB = b[1].top - b[0].top;
  EXPECT_GT(stepA, 0);
  EXPECT_NEAR(stepB, 2 * stepA, 1);
}

TEST(TitleRenderer, OneLineIsDrawnAsBeforeWhateverTheLineEndings) {
  const Picture plain = Render(Text("FIRE"));
  EXPECT_EQ(Render(Text("FIRE\n")).pixels, plain.pixels);
  EXPECT_EQ(InkBands(Render(Text("A\r\nB"))).size(), 2u);
  EXPECT_EQ(Render(Text("A\r\nB")).pixels, Render(Text("A\nB")).pixels);
  // The default size fits any number of lines into the frame.
  TitleText many;
  many.text = "ONE\nTWO\nTHREE\nFOUR";
  const std::vector<Band> bands = InkBands(Render(many, 320, 240));
  ASSERT_EQ(bands.size(), 4u);
  EXPECT_GE(bands.front().top, 0);
  EXPECT_LE(bands.back().bottom, 240);
}

TEST(TitleRenderer, ATitleLargerThanTheFrameIsRefusedNamingTheSizeThatFits) {
  Picture p;
  std::string error;
  EXPECT_FALSE(RenderTitle(Text("FIRE", 400), 640, 480, &p, &error));
  EXPECT_NE(error.find("does not fit the 640 x 480 frame at --font-size 400"), std::string::npos)
      << error;
  const size_t at = error.find("at most ");
  ASSERT_NE(at, std::string::npos) << error;
  const int32_t largest = std::atoi(error.c_str() + at + 8);
  ASSERT_GT(largest, 10);
  // The size named is exactly the largest that fits.
  EXPECT_TRUE(RenderTitle(Text("FIRE", largest), 640, 480, &p, &error)) << error;
  const std::vector<Band> bands = InkBands(p);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_GE(bands[0].left, 0);
  EXPECT_LE(bands[0].right, 640);
  EXPECT_FALSE(RenderTitle(Text("FIRE", largest + 1), 640, 480, &p, &error));
  // Too tall for the frame at any size.
  EXPECT_FALSE(RenderTitle(Text("A\nB\nC\nD\nE\nF", 12), 200, 3, &p, &error));
}

TEST(TitleRenderer, ATitleThatFitsButReachesPastTheBottomIsMovedUpNotCut) {
  const std::vector<Band> free = InkBands(Render(Text("HI", 120), 400, 400));
  ASSERT_EQ(free.size(), 1u);
  const int32_t inkHeight = free[0].bottom - free[0].top;
  // A frame a few rows taller than the ink: centred at 62% it would lose its lowest rows.
  const int32_t height = inkHeight + 4;
  const std::vector<Band> tight = InkBands(Render(Text("HI", 120), 400, height));
  ASSERT_EQ(tight.size(), 1u);
  EXPECT_EQ(tight[0].bottom - tight[0].top, inkHeight);
  EXPECT_EQ(tight[0].bottom, height);
}

// The coverage inside a column range of a picture's ink box, resampled onto a coarse grid:
// two drawings of the same glyphs agree there whatever their hinting and exact size.
constexpr int32_t kGridColumns = 48, kGridRows = 12;

struct InkBox {
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
};

InkBox BoxOf(const Picture& p) {
  InkBox b;
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      if (p.Row(y)[x] == 0) continue;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x + 1);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y + 1);
    }
  }
  return b;
}

std::vector<double> Grid(const Picture& p, int32_t left, int32_t right) {
  InkBox box;  // the rows with ink in these columns
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = std::max(left, 0); x < std::min(right, p.width); ++x) {
      if (p.Row(y)[x] == 0) continue;
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y + 1);
      box.left = left;
      box.right = right;
    }
  }
  std::vector<double> cells(kGridColumns * kGridRows, 0.0);
  if (box.right <= box.left || right <= left) return cells;
  const double cw = static_cast<double>(right - left) / kGridColumns;
  const double ch = static_cast<double>(box.bottom - box.top) / kGridRows;
  for (int32_t y = box.top; y < box.bottom; ++y) {
    const int32_t gy = std::min<int32_t>(kGridRows - 1, static_cast<int32_t>((y - box.top) / ch));
    for (int32_t x = left; x < right; ++x) {
      const int32_t gx = std::min<int32_t>(kGridColumns - 1, static_cast<int32_t>((x - left) / cw));
      cells[gy * kGridColumns + gx] += p.Row(y)[x];
    }
  }
  return cells;
}

// Pearson correlation of two grids: 1 for the same picture, near 0 for unrelated ones.
double Similarity(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= a.size();
  mb /= b.size();
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

double WholeSimilarity(const Picture& a, const Picture& b) {
  const InkBox ba = BoxOf(a), bb = BoxOf(b);
  return Similarity(Grid(a, ba.left, ba.right), Grid(b, bb.left, bb.right));
}

// HarfBuzz's own drawing of the text (hb-view, white on black, no margin).
class ShaperView : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "lmx-hbview-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Picture View(const std::string& text, const std::string& fontFile, int32_t size,
               const std::string& extra = "") {
    const std::string textFile = dir_ + "/text.txt", out = dir_ + "/view.png";
    std::ofstream(textFile) << text;
    const std::string command = "hb-view --font-file='" + fontFile + "' --font-size=" +
                                std::to_string(size) +
                                " --margin=0 --background=000000 --foreground=FFFFFF " + extra +
                                " --text-file='" + textFile + "' -O png -o '" + out + "'";
    Picture p;
    std::string error;
    EXPECT_EQ(std::system(command.c_str()), 0) << command << " (libharfbuzz-bin installed?)";
    EXPECT_TRUE(ReadPngFile(out, &p, &error)) << error;
    return ConvertPicture(p, 8);
  }

  static std::string FontFile(const std::string& pattern) {
    std::string file, error;
    int index = 0;
    EXPECT_TRUE(FindFontFile(pattern, &file, &index, &error)) << error;
    return file;
  }

  std::string dir_;
};

// Right-to-left scripts joined and ordered as the shaper sets them; the control is the same
// text set as one glyph after another, left to right, in isolated forms.
TEST_F(ShaperView, RightToLeftTitlesMatchTheShapersOwnDrawing) {
  const struct Case {
    const char* name;
    const char* text;
    const char* font;
  } cases[] = {
      {"arabic", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
       "DejaVu Sans"},
      {"arabic bold", "\u0646\u0627\u0631 \u0627\u0644\u062d\u0631\u064a\u0642",
       "DejaVu Sans:bold"},
      {"hebrew", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", "DejaVu Sans"},
      {"hebrew with points", "\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd", "DejaVu Sans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = FontFile(c.font);
    TitleText t = Text(c.text, 64);
    t.font = c.font;
    const Picture ours = Render(t, 600, 200);
    const Picture shaped = View(c.text, file, 64);
    const Picture naive = View(c.text, file, 40, "--direction=ltr --script=Latn");
    const double match = WholeSimilarity(ours, shaped), control = WholeSimilarity(naive, shaped);
    EXPECT_GT(match, 0.9) << "control " << control;
    EXPECT_GT(match - control, 0.5) << "match " << match << ", control " << control;
  }
}

// A line mixing directions: the runs in the paragraph's visual order, each set as the
// shaper sets it alone. A right-to-left paragraph puts its Latin run on the left.
TEST_F(ShaperView, MixedDirectionLinesPutEachRunWhereTheParagraphOrdersIt) {
  const struct Case {
    const char* name;
    const char* text;
    const char* left;
    const char* right;
  } cases[] = {
      {"latin first", "Fire \u05d0\u05e9 \u05d1\u05d5\u05e2\u05e8\u05ea", "Fire",
       "\u05d0\u05e9 \u05d1\u05d5\u05e2\u05e8\u05ea"},
      {"hebrew first", "\u05d0\u05e9 \u05d1\u05d5\u05e2\u05e8\u05ea Fire", "Fire",
       "\u05d0\u05e9 \u05d1\u05d5\u05e2\u05e8\u05ea"},
      {"arabic first", "\u0646\u0627\u0631 Hot", "Hot", "\u0646\u0627\u0631"},
  };
  const std::string file = FontFile("DejaVu Sans");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TitleText t = Text(c.text, 64);
    t.font = "DejaVu Sans";
    const Picture ours = Render(t, 600, 200);
    const Picture left = View(c.left, file, 64), right = View(c.right, file, 64);
    const InkBox box = BoxOf(ours), lb = BoxOf(left), rb = BoxOf(right);
    const int32_t leftWidth = lb.right - lb.left, rightWidth = rb.right - rb.left;
    EXPECT_GT(Similarity(Grid(ours, box.left, box.left + leftWidth), Grid(left, lb.left, lb.right)),
              0.85);
    EXPECT_GT(Similarity(Grid(ours, box.right - rightWidth, box.right),
                         Grid(right, rb.left, rb.right)),
              0.85);
  }
}

// A character the chosen font lacks comes from the font fontconfig names for it; one no
// font has is drawn as a box and named in the warning.
TEST_F(ShaperView, MissingCharactersFallBackOrAreNamed) {
  const char* hebrew = "\u05e9\u05dc\u05d5\u05dd";
  TitleText serif = Text(hebrew, 64);
  serif.font = "DejaVu Serif";  // has no Hebrew
  Picture p;
  std::string error, warning;
  ASSERT_TRUE(RenderTitle(serif, 400, 200, &p, &error, &warning)) << error;
  EXPECT_EQ(warning, "");
  EXPECT_GT(WholeSimilarity(p, View(hebrew, FontFile("DejaVu Sans"), 64)), 0.9);

  TitleText none = Text("A\U0010FFFD\U0010FFFDB", 64);
  ASSERT_TRUE(RenderTitle(none, 400, 200, &p, &error, &warning)) << error;
  EXPECT_NE(warning.find("no installed font has \U0010FFFD (U+10FFFD)"), std::string::npos)
      << warning;
  EXPECT_EQ(warning.find("U+10FFFD", warning.find("U+10FFFD") + 1), std::string::npos) << warning;
}

TEST(TitleRenderer, EmptyAndUnreadableTitlesAreRefusedOrWarned) {
  Picture p;
  std::string error, warning;
  for (const char* blank : {"", " ", "\n", " \n\t"}) {
    EXPECT_FALSE(RenderTitle(Text(blank), 400, 300, &p, &error, &warning)) << blank;
    EXPECT_NE(error.find("the title is empty"), std::string::npos) << error;
  }
  TitleText longTitle;
  longTitle.text = std::string(200, 'W');
  ASSERT_TRUE(RenderTitle(longTitle, 400, 300, &p, &error, &warning)) << error;
  EXPECT_NE(warning.find("too small to read"), std::string::npos) << warning;
  warning.clear();
  ASSERT_TRUE(RenderTitle(TitleText(), 400, 300, &p, &error, &warning)) << error;
  EXPECT_EQ(warning, "");
  TitleText tall;
  tall.text = "A\nB\nC\nD\nE\nF";
  EXPECT_FALSE(RenderTitle(tall, 200, 3, &p, &error));
  EXPECT_NE(error.find("200 x 3 frame is too small"), std::string::npos) << error;
}

TEST(FontLookup, FamiliesThatAreNotInstalledAreRefusedWithCloseMatches) {
  std::string file, error;
  int index = 0;
  EXPECT_TRUE(FindFontFile("DejaVu Sans:bold", &file, &index, &error)) << error;
  EXPECT_TRUE(FindFontFile("dejavu sans", &file, &index, &error)) << error;
  EXPECT_TRUE(FindFontFile("sans-serif", &file, &index, &error)) << error;
  EXPECT_TRUE(FindFontFile(":bold", &file, &index, &error)) << error;
  EXPECT_TRUE(FindFontFile("NoSuchFont,DejaVu Serif", &file, &index, &error)) << error;
  EXPECT_FALSE(FindFontFile("DejaVu Sams:bold", &file, &index, &error));
  EXPECT_NE(error.find("\"DejaVu Sams\""), std::string::npos) << error;
  EXPECT_NE(error.find("DejaVu Sans"), std::string::npos) << error;
  EXPECT_FALSE(FindFontFile("NoSuchFont Foo", &file, &index, &error));
  EXPECT_NE(error.find("no installed font family \"NoSuchFont Foo\""), std::string::npos) << error;
  EXPECT_NE(error.find("--font-file"), std::string::npos) << error;
}

}  // namespace
}  // namespace lmx::host
