// The zlib-only PNG decoder against the host's libpng reader: every layout libpng can write
// (plain and interlaced, with and without transparency), the reference frames, and broken
// files.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/png/png_codec.h"
#include "media/png/png_decode.h"

namespace lmx::host {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What the libpng reader gives, in the decoder's layout (file order, red first).
DecodedPng ThroughLibpng(const fs::path& path) {
  Picture p;
  std::string error;
  EXPECT_TRUE(ReadPngFile(path.string(), &p, &error)) << error;
  DecodedPng d;
  d.width = p.width;
  d.height = p.height;
  d.channels = p.BytesPerPixel();
  for (size_t i = 0; i < p.pixels.size(); i += d.channels) {
    if (d.channels == 1) {
      d.pixels.push_back(p.pixels[i]);
      continue;
    }
    d.pixels.insert(d.pixels.end(), {p.pixels[i + 2], p.pixels[i + 1], p.pixels[i]});
    if (d.channels == 4) d.pixels.push_back(p.pixels[i + 3]);
  }
  return d;
}

void ExpectSameAsLibpng(const fs::path& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  DecodedPng ours;
  std::string error;
  ASSERT_TRUE(DecodePng(bytes.data(), bytes.size(), &ours, &error)) << path << ": " << error;
  DecodedPng theirs = ThroughLibpng(path);
  EXPECT_EQ(ours.width, theirs.width) << path;
  EXPECT_EQ(ours.height, theirs.height) << path;
  EXPECT_EQ(ours.channels, theirs.channels) << path;
  EXPECT_TRUE(ours.pixels == theirs.pixels) << path;
}

struct Layout {
  const char* name;
  int colorType;
  int depth;
  bool interlaced;
  bool transparency;
};

class PngDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("lmx-png-decode-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A 13 x 11 picture (odd sizes leave partial Adam7 blocks) whose samples all differ.
  fs::path Write(const Layout& layout) {
    const int w = 13, h = 11;
    fs::path path = dir_ / (std::string(layout.name) + ".png");
    FILE* f = std::fopen(path.string().c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, layout.depth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const int entries = layout.colorType == PNG_COLOR_TYPE_PALETTE ? 1 << layout.depth : 0;
    std::vector<png_color> palette(entries);
    std::vector<png_byte> alphas(entries);
    for (int i = 0; i < entries; ++i) {
      palette[i] = {static_cast<png_byte>(i * 7), static_cast<png_byte>(255 - i),
                    static_cast<png_byte>(i * 3 + 1)};
      alphas[i] = static_cast<png_byte>(255 - i * 5);
    }
    if (entries) png_set_PLTE(png, info, palette.data(), entries);
    png_color_16 key{};
    key.gray = 1;
    key.red = key.green = key.blue = 1;
    if (layout.transparency) {
      png_set_tRNS(png, info, entries ? alphas.data() : nullptr, entries ? entries / 2 : 0, &key);
    }
    png_write_info(png, info);
    const int samples = layout.colorType == PNG_COLOR_TYPE_RGB        ? 3
                        : layout.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                        : layout.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                        : 1;
    const size_t rowBytes = (static_cast<size_t>(w) * samples * layout.depth + 7) / 8;
    std::vector<png_byte> rows(rowBytes * h);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<png_byte>(i * 29 + i / 13);
    // Some samples equal the transparency key (1, or 0x0001 at 16 bits).
    for (size_t i = 0; i + 1 < rows.size(); i += 17) rows[i] = layout.depth == 16 ? 0 : 1;
    std::vector<png_bytep> pointers(h);
    for (int y = 0; y < h; ++y) pointers[y] = rows.data() + y * rowBytes;
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return path;
  }

  fs::path dir_;
};

TEST_F(PngDecode, EveryLayoutGivesTheLibpngReadersPixels) {
  const Layout kLayouts[] = {
      {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
      {"grey2_key", PNG_COLOR_TYPE_GRAY, 2, false, true},
      {"grey4_adam7", PNG_COLOR_TYPE_GRAY, 4, true, false},
      {"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
      {"grey8_key_adam7", PNG_COLOR_TYPE_GRAY, 8, true, true},
      {"grey16_key", PNG_COLOR_TYPE_GRAY, 16, false, true},
      {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
      {"rgb8_key", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"rgb16_adam7", PNG_COLOR_TYPE_RGB, 16, true, false},
      {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
      {"palette4_alpha", PNG_COLOR_TYPE_PALETTE, 4, false, true},
      {"palette8_alpha_adam7", PNG_COLOR_TYPE_PALETTE, 8, true, true},
      {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
      {"grey_alpha16_adam7", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false},
      {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
      {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
      {"rgba8_adam7", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
  };
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    ExpectSameAsLibpng(Write(layout));
  }
}

TEST_F(PngDecode, ReferenceFramesGiveTheLibpngReadersPixels) {
  const char* data = std::getenv("LMX_TEST_DATA");
  ASSERT_NE(data, nullptr);
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(data) / "vectors")) {
    if (entry.path().extension() != ".png") continue;
    ExpectSameAsLibpng(entry.path());
    ++files;
  }
  EXPECT_GT(files, 0);
}

TEST_F(PngDecode, BrokenFilesAreRefusedWithAReason) {
  std::vector<uint8_t> good = ReadBytes(Write({"good", PNG_COLOR_TYPE_RGB, 8, false, false}));
  auto refused = [](std::vector<uint8_t> bytes) {
    DecodedPng out;
    std::string error;
    bool ok = DecodePng(bytes.data(), bytes.size(), &out, &error);
    return !ok && !error.empty() && out.pixels.empty();
  };
  // The IHDR chunk starts at byte 8: length, type, 13 bytes, checksum.
  const size_t kWidth = 16, kHeaderCrc = 29;
  std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<uint8_t> badCrc = good;
  badCrc[kHeaderCrc] ^= 1;
  std::vector<uint8_t> notPng = good;
  notPng[1] = 'Q';
  std::vector<uint8_t> tooWide = good;
  tooWide[kWidth + 1] = 0x01;  // 65536 + 13 pixels, with the checksum mended
  uLong crc = crc32(0, tooWide.data() + 12, 17);
  for (int i = 0; i < 4; ++i) tooWide[kHeaderCrc + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  std::vector<uint8_t> noEnd(good.begin(), good.end() - 12);
  EXPECT_TRUE(refused(truncated));
  EXPECT_TRUE(refused(badCrc));
  EXPECT_TRUE(refused(notPng));
  EXPECT_TRUE(refused(tooWide));
  EXPECT_TRUE(refused(noEnd));
  EXPECT_TRUE(refused({}));
  EXPECT_FALSE(refused(good));
}

}  // namespace
}  // namespace lmx::host
