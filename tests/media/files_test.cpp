// PNG, animated PNG and GIF files written by the host, read back by independent decoders:
// libpng for PNG and a small GIF decoder written from the format's rules.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/output_file.h"
#include "media/gif/gif_writer.h"
#include "media/png/png_codec.h"

namespace lmx::host {
namespace {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lmx-host-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A picture whose every pixel differs from its neighbours, so any byte-order, row or filter
// mistake shows.
Picture Pattern(int32_t w, int32_t h, int32_t bpp, int seed = 0) {
  Picture p(w, h, bpp);
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    p.pixels[i] = static_cast<uint8_t>((i * 37 + seed * 11 + (i / 7) * (i % 5)) & 0xFF);
  }
  return p;
}

// Decodes a PNG with libpng's simplified reader into RGB(A)/grey bytes in file order.
bool DecodeWithLibpng(const std::string& path, png_uint_32 format, std::vector<uint8_t>* pixels,
                      png_uint_32* w, png_uint_32* h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = format;
  *w = img.width;
  *h = img.height;
  pixels->assign(PNG_IMAGE_SIZE(img), 0);
  return png_image_finish_read(&img, nullptr, pixels->data(), 0, nullptr) != 0;
}

std::vector<uint8_t> FileOrder(const Picture& p) {
  std::vector<uint8_t> out;
  const int bytes = p.BytesPerPixel();
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      const uint8_t* px = p.Row(y) + x * bytes;
      if (bytes == 1) {
        out.push_back(px[0]);
      } else {
        out.push_back(px[2]);
        out.push_back(px[1]);
        out.push_back(px[0]);
        if (bytes == 4) out.push_back(px[3]);
      }
    }
  }
  return out;
}

TEST(PngFiles, WrittenPicturesDecodeExactlyWithLibpngAndReadBackAsStored) {
  TempDir dir;
  struct Case {
    int32_t bpp;
    png_uint_32 format;
  } cases[] = {{8, PNG_FORMAT_GRAY}, {24, PNG_FORMAT_RGB}, {32, PNG_FORMAT_RGBA}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpp);
    const Picture picture = Pattern(37, 11, c.bpp);
    std::string error;
    const std::string path = dir.File("p" + std::to_string(c.bpp) + ".png");
    ASSERT_TRUE(WritePngFile(path, picture, &error)) << error;
    std::vector<uint8_t> decoded;
    png_uint_32 w, h;
    ASSERT_TRUE(DecodeWithLibpng(path, c.format, &decoded, &w, &h));
    EXPECT_EQ(w, 37u);
    EXPECT_EQ(h, 11u);
    EXPECT_EQ(decoded, FileOrder(picture));
    Picture back;
    ASSERT_TRUE(ReadPngFile(path, &back, &error)) << error;
    EXPECT_EQ(back.bitsPerPixel, c.bpp);
    EXPECT_EQ(back.pixels, picture.pixels);
  }
}

// Files made with libpng in the layouts a user may hand over: palette, grey+alpha, 16 bits,
// grey with a transparent colour.
void WriteWithLibpng(const std::string& path, int colorType, int depth, int w, int h,
                     const std::vector<uint8_t>& rows, const std::vector<png_color>& palette,
                     const std::vector<uint8_t>& trns, const png_color_16* trnsColour) {
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!trns.empty() || trnsColour) {
    png_set_tRNS(png, info, trns.empty() ? nullptr : trns.data(), static_cast<int>(trns.size()),
                 trnsColour);
  }
  png_write_info(png, info);
  const size_t rowBytes = rows.size() / h;
  for (int y = 0; y < h; ++y) png_write_row(png, rows.data() + y * rowBytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

TEST(PngFiles, OtherLayoutsAreExpandedAndSixteenBitsKeepTheirHighByte) {
  TempDir dir;
  std::string error;
  Picture p;
  // Palette with transparency: RGBA, stored blue, green, red, alpha.
  WriteWithLibpng(dir.File("pal.png"), PNG_COLOR_TYPE_PALETTE, 8, 2, 1, {0, 1},
                  {{10, 20, 30}, {40, 50, 60}}, {128, 255}, nullptr);
  ASSERT_TRUE(ReadPngFile(dir.File("pal.png"), &p, &error)) << error;
  EXPECT_EQ(p.bitsPerPixel, 32);
  EXPECT_EQ(p.pixels, (std::vector<uint8_t>{30, 20, 10, 128, 60, 50, 40, 255}));
  // Palette without transparency: RGB.
  WriteWithLibpng(dir.File("pal3.png"), PNG_COLOR_TYPE_PALETTE, 8, 2, 1, {1, 0},
                  {{10, 20, 30}, {40, 50, 60}}, {}, nullptr);
  ASSERT_TRUE(ReadPngFile(dir.File("pal3.png"), &p, &error)) << error;
  EXPECT_EQ(p.bitsPerPixel, 24);
  EXPECT_EQ(p.pixels, (std::vector<uint8_t>{60, 50, 40, 30, 20, 10}));
  // Grey + alpha: RGBA.
  WriteWithLibpng(dir.File("ga.png"), PNG_COLOR_TYPE_GRAY_ALPHA, 8, 1, 1, {77, 9}, {}, {}, nullptr);
  ASSERT_TRUE(ReadPngFile(dir.File("ga.png"), &p, &error)) << error;
  EXPECT_EQ(p.bitsPerPixel, 32);
  EXPECT_EQ(p.pixels, (std::vector<uint8_t>{77, 77, 77, 9}));
  // 16-bit RGB: the high byte of each channel (no rounding: 0x12FF stays 0x12).
  WriteWithLibpng(dir.File("rgb16.png"), PNG_COLOR_TYPE_RGB, 16, 1, 1,
                  {0x12, 0xFF, 0x34, 0x80, 0xAB, 0x01}, {}, {}, nullptr);
  ASSERT_TRUE(ReadPngFile(dir.File("rgb16.png"), &p, &error)) << error;
  EXPECT_EQ(p.bitsPerPixel, 24);
  EXPECT_EQ(p.pixels, (std::vector<uint8_t>{0xAB, 0x34, 0x12}));
  // 16-bit grey: 8 bits.
  WriteWithLibpng(dir.File("g16.png"), PNG_COLOR_TYPE_GRAY, 16, 2, 1, {0xC8, 0xFF, 0x01, 0x00}, {},
                  {}, nullptr);
  ASSERT_TRUE(ReadPngFile(dir.File("g16.png"), &p, &error)) << error;
  EXPECT_EQ(p.bitsPerPixel, 8);
  EXPECT_EQ(p.pixels, (std::vector<uint8_t>{0xC8, 0x01}));
}

TEST(PngFiles, MissingTruncatedAndForeignFilesFailWithAReason) {
  TempDir dir;
  std::string error;
  Picture p;
  EXPECT_FALSE(ReadPngFile(dir.File("none.png"), &p, &error));
  EXPECT_NE(error.find("none.png"), std::string::npos);
  WriteBytes(dir.File("text.png"), {'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0});
  EXPECT_FALSE(ReadPngFile(dir.File("text.png"), &p, &error));
  ASSERT_TRUE(WritePngFile(dir.File("good.png"), Pattern(20, 20, 24), &error));
  std::vector<uint8_t> bytes = ReadBytes(dir.File("good.png"));
  bytes.resize(bytes.size() / 2);
  WriteBytes(dir.File("cut.png"), bytes);
  error.clear();
  EXPECT_FALSE(ReadPngFile(dir.File("cut.png"), &p, &error));
  EXPECT_FALSE(error.empty());
}

// The chunks of a PNG file in order, with their data.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Chunks(const std::vector<uint8_t>& f) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  for (size_t i = 8; i + 12 <= f.size();) {
    uint32_t n =
        (uint32_t{f[i]} << 24) | (uint32_t{f[i + 1]} << 16) | (uint32_t{f[i + 2]} << 8) | f[i + 3];
    out.emplace_back(std::string(f.begin() + i + 4, f.begin() + i + 8),
                     std::vector<uint8_t>(f.begin() + i + 8, f.begin() + i + 8 + n));
    i += 12 + n;
  }
  return out;
}

uint32_t BigEndian(const std::vector<uint8_t>& d, size_t at) {
  return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) |
         d[at + 3];
}

TEST(AnimatedPng, FirstFrameIsThePlainImageAndTheChunksAreInSequence) {
  TempDir dir;
  const std::string path = dir.File("anim.png");
  std::string error;
  OutputFile file;
  ASSERT_TRUE(file.Open(path, &error)) << error;
  PngStreamWriter writer;
  ASSERT_TRUE(writer.Begin(file.stream(), 9, 5, 32, 3, 1, 24));
  const Picture frames[3] = {Pattern(9, 5, 32, 0), Pattern(9, 5, 32, 1), Pattern(9, 5, 32, 2)};
  for (const Picture& f : frames) ASSERT_TRUE(writer.AddFrame(f));
  EXPECT_FALSE(writer.AddFrame(frames[0])) << "more frames than announced";
  ASSERT_TRUE(writer.Finish());
  ASSERT_TRUE(file.Commit(&error)) << error;

  std::vector<uint8_t> decoded;
  png_uint_32 w, h;
  ASSERT_TRUE(DecodeWithLibpng(path, PNG_FORMAT_RGBA, &decoded, &w, &h));
  EXPECT_EQ(decoded, FileOrder(frames[0]));

  auto chunks = Chunks(ReadBytes(path));
  std::vector<std::string> names;
  for (auto& c : chunks) names.push_back(c.first);
  EXPECT_EQ(names, (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "fcTL",
                                             "fdAT", "IEND"}));
  EXPECT_EQ(BigEndian(chunks[1].second, 0), 3u);  // frames
  // Sequence numbers run over fcTL and fdAT together from 0.
  uint32_t expected = 0;
  for (auto& c : chunks) {
    if (c.first == "fcTL" || c.first == "fdAT") {
      EXPECT_EQ(BigEndian(c.second, 0), expected++);
    }
  }
  // fcTL: full-frame size, delay 1/24.
  EXPECT_EQ(BigEndian(chunks[2].second, 4), 9u);
  EXPECT_EQ(BigEndian(chunks[2].second, 8), 5u);
  EXPECT_EQ(chunks[2].second[21], 1);
  EXPECT_EQ(chunks[2].second[23], 24);
}

TEST(AnimatedPng, WriterRefusesFramesOfAnotherSizeOrDepthAndAShortAnimation) {
  TempDir dir;
  std::string error;
  OutputFile file;
  ASSERT_TRUE(file.Open(dir.File("x.png"), &error));
  PngStreamWriter writer;
  ASSERT_TRUE(writer.Begin(file.stream(), 4, 4, 24, 2, 1, 24));
  EXPECT_FALSE(writer.AddFrame(Pattern(4, 5, 24)));
  EXPECT_FALSE(writer.AddFrame(Pattern(4, 4, 32)));
  ASSERT_TRUE(writer.AddFrame(Pattern(4, 4, 24)));
  EXPECT_FALSE(writer.Finish()) << "one frame of two";
}

// ---- A GIF decoder from the format's rules, independent of the writer ----

struct GifFrame {
  int width = 0, height = 0, delay = 0;
  int disposal = 0;
  int transparent = -1;      // the transparent index of the graphic control, or -1
  std::vector<uint8_t> rgb;  // file order
  std::vector<uint8_t> indices;
};

bool DecodeLzw(const uint8_t*& p, const uint8_t* end, int pixels, std::vector<uint8_t>* out) {
  if (p >= end) return false;
  const int minSize = *p++;
  std::vector<uint8_t> data;
  while (p < end && *p) {
    int n = *p++;
    if (p + n > end) return false;
    data.insert(data.end(), p, p + n);
    p += n;
  }
  if (p >= end) return false;
  ++p;  // block terminator
  const int clear = 1 << minSize, eoi = clear + 1;
  std::vector<std::vector<uint8_t>> table;
  auto reset = [&] {
    table.assign(static_cast<size_t>(eoi + 1), {});
    for (int i = 0; i < clear; ++i) table[static_cast<size_t>(i)] = {static_cast<uint8_t>(i)};
  };
  reset();
  int width = minSize + 1;
  size_t bit = 0;
  int previous = -1;
  while (true) {
    if (bit + static_cast<size_t>(width) > data.size() * 8) return false;
    int code = 0;
    for (int k = 0; k < width; ++k, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << k;
    if (code == clear) {
      reset();
      width = minSize + 1;
      previous = -1;
      continue;
    }
    if (code == eoi) break;
    std::vector<uint8_t> entry;
    if (code < static_cast<int>(table.size())) {
      entry = table[static_cast<size_t>(code)];
      if (previous >= 0) {
        auto added = table[static_cast<size_t>(previous)];
        added.push_back(entry[0]);
        table.push_back(added);
      }
    } else if (code == static_cast<int>(table.size()) && previous >= 0) {
      entry = table[static_cast<size_t>(previous)];
      entry.push_back(entry[0]);
      table.push_back(entry);
    } else {
      return false;
    }
    out->insert(out->end(), entry.begin(), entry.end());
    previous = code;
    if (static_cast<int>(table.size()) == (1 << width) && width < 12) ++width;
  }
  return static_cast<int>(out->size()) == pixels;
}

bool DecodeGif(const std::vector<uint8_t>& f, std::vector<GifFrame>* frames, bool* loops) {
  if (f.size() < 13 || std::string(f.begin(), f.begin() + 6) != "GIF89a") return false;
  const int w = f[6] | (f[7] << 8), h = f[8] | (f[9] << 8);
  if (f[10] & 0x80) return false;  // the writer uses local tables only
  const uint8_t* p = f.data() + 13;
  const uint8_t* end = f.data() + f.size();
  int delay = 0, disposal = 0, transparent = -1;
  *loops = false;
  while (p < end) {
    const uint8_t tag = *p++;
    if (tag == 0x3B) return true;
    if (tag == 0x21) {
      const uint8_t label = *p++;
      if (label == 0xF9) {
        delay = p[2] | (p[3] << 8);
        disposal = (p[1] >> 2) & 7;
        transparent = (p[1] & 1) ? p[4] : -1;
      }
      if (label == 0xFF && std::string(p + 1, p + 12) == "NETSCAPE2.0") *loops = true;
      while (p < end && *p) p += *p + 1;
      ++p;
      continue;
    }
    if (tag != 0x2C) return false;
    GifFrame frame;
    frame.width = p[4] | (p[5] << 8);
    frame.height = p[6] | (p[7] << 8);
    const uint8_t packed = p[8];
    p += 9;
    if (!(packed & 0x80) || frame.width != w || frame.height != h) return false;
    const int entries = 2 << (packed & 7);
    const uint8_t* table = p;
    p += 3 * entries;
    std::vector<uint8_t> indices;
    if (!DecodeLzw(p, end, w * h, &indices)) return false;
    for (uint8_t i : indices) {
      if (i >= entries) return false;
      frame.rgb.insert(frame.rgb.end(), table + 3 * i, table + 3 * i + 3);
    }
    frame.delay = delay;
    frame.disposal = disposal;
    frame.transparent = transparent;
    frame.indices = indices;
    frames->push_back(frame);
  }
  return false;
}

// Each picture encoded on its own (with its alpha when keepAlpha), then written in order
// with the given delays.
std::vector<GifFrame> WriteEncodedAndDecodeGif(const TempDir& dir,
                                               const std::vector<Picture>& pictures,
                                               const std::vector<uint16_t>& delays,
                                               bool keepAlpha) {
  const std::string path = dir.File("encoded.gif");
  std::string error;
  OutputFile file;
  EXPECT_TRUE(file.Open(path, &error));
  GifStreamWriter writer;
  EXPECT_TRUE(writer.Begin(file.stream(), pictures[0].width, pictures[0].height, 4));
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_TRUE(writer.AddEncodedFrame(EncodeGifFrame(pictures[i], keepAlpha), delays[i]));
  }
  EXPECT_TRUE(writer.Finish());
  EXPECT_TRUE(file.Commit(&error));
  std::vector<GifFrame> frames;
  bool loops = false;
  EXPECT_TRUE(DecodeGif(ReadBytes(path), &frames, &loops));
  return frames;
}

std::vector<GifFrame> WriteAndDecodeGif(const TempDir& dir, const std::vector<Picture>& pictures,
                                        uint16_t delay) {
  const std::string path = dir.File("a.gif");
  std::string error;
  OutputFile file;
  EXPECT_TRUE(file.Open(path, &error));
  GifStreamWriter writer;
  EXPECT_TRUE(writer.Begin(file.stream(), pictures[0].width, pictures[0].height, delay));
  for (const Picture& p : pictures) EXPECT_TRUE(writer.AddFrame(p));
  EXPECT_TRUE(writer.Finish());
  EXPECT_TRUE(file.Commit(&error));
  std::vector<GifFrame> frames;
  bool loops = false;
  EXPECT_TRUE(DecodeGif(ReadBytes(path), &frames, &loops));
  EXPECT_TRUE(loops);
  return frames;
}

TEST(GifFiles, PicturesOfFewColoursSurviveExactlyThroughLzw) {
  TempDir dir;
  // 256 colours, and an image long enough to fill the code table several times over and
  // pass every code width.
  Picture a(300, 97, 24), b(300, 97, 24);
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      const int c = (x * 7 + y * 13 + (x * y) % 11) & 0xFF;
      uint8_t* pa = a.Row(y) + 3 * x;
      pa[0] = static_cast<uint8_t>(c);
      pa[1] = static_cast<uint8_t>(255 - c);
      pa[2] = static_cast<uint8_t>(c * 3);
      uint8_t* pb = b.Row(y) + 3 * x;
      pb[0] = pb[1] = pb[2] = static_cast<uint8_t>((x / 10) * 20);
    }
  }
  Picture one(1, 1, 24);
  one.pixels = {1, 2, 3};
  auto frames = WriteAndDecodeGif(dir, {a, b}, 4);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].rgb, FileOrder(a));
  EXPECT_EQ(frames[1].rgb, FileOrder(b));
  EXPECT_EQ(frames[0].delay, 4);
  auto single = WriteAndDecodeGif(dir, {one}, 10);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].rgb, (std::vector<uint8_t>{3, 2, 1}));
}

TEST(GifFiles, ManyColoursAreQuantizedCloseToTheOriginal) {
  TempDir dir;
  Picture p(128, 64, 24);
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      uint8_t* px = p.Row(y) + 3 * x;
      px[0] = static_cast<uint8_t>(x * 2);
      px[1] = static_cast<uint8_t>(y * 4);
      px[2] = static_cast<uint8_t>((x + y) & 0xFF);
    }
  }
  auto frames = WriteAndDecodeGif(dir, {p}, 4);
  ASSERT_EQ(frames.size(), 1u);
  const std::vector<uint8_t> original = FileOrder(p);
  double error = 0;
  int worst = 0;
  for (size_t i = 0; i < original.size(); ++i) {
    int d = std::abs(original[i] - frames[0].rgb[i]);
    error += d;
    worst = std::max(worst, d);
  }
  EXPECT_LT(error / original.size(), 6.0);
  EXPECT_LT(worst, 40);
}

TEST(GifFiles, TransparentPixelsTakeAnIndexOfTheirOwnAndTheFramesAreCleared) {
  TempDir dir;
  // Alpha 0..255 across the columns; colours from every row, more than 255 of them in the
  // second picture so the quantizer's histogram path runs too.
  Picture few(256, 64, 32), many(256, 64, 32);
  for (Picture* p : {&few, &many}) {
    for (int32_t y = 0; y < p->height; ++y) {
      for (int32_t x = 0; x < p->width; ++x) {
        uint8_t* px = p->Row(y) + 4 * x;
        px[0] = static_cast<uint8_t>(p == &few ? 10 * (y % 3) : x);
        px[1] = static_cast<uint8_t>(p == &few ? 20 : y * 4);
        px[2] = static_cast<uint8_t>(p == &few ? 30 : (x * y) & 0xFF);
        px[3] = static_cast<uint8_t>(x * 255 / (p->width - 1));
      }
    }
  }
  Picture clear(5, 3, 32);  // nothing shown at all
  auto frames = WriteEncodedAndDecodeGif(dir, {few, many}, {4, 5}, true);
  ASSERT_EQ(frames.size(), 2u);
  for (size_t f = 0; f < 2; ++f) {
    const Picture& p = f == 0 ? few : many;
    ASSERT_GE(frames[f].transparent, 0) << f;
    EXPECT_EQ(frames[f].disposal, 2) << f;  // restore to background
    for (int32_t y = 0; y < p.height; ++y) {
      for (int32_t x = 0; x < p.width; ++x) {
        const bool hidden = p.Row(y)[4 * x + 3] < 128;
        const uint8_t index = frames[f].indices[static_cast<size_t>(y) * p.width + x];
        ASSERT_EQ(index == frames[f].transparent, hidden) << f << " " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(frames[0].delay, 4);
  EXPECT_EQ(frames[1].delay, 5);
  // The few colours of the shown pixels are kept exactly.
  for (int32_t y = 0; y < few.height; ++y) {
    const size_t x = 200;
    const uint8_t* px = few.Row(y) + 4 * x;
    const uint8_t* got = frames[0].rgb.data() + 3 * (static_cast<size_t>(y) * few.width + x);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 3), (std::vector<uint8_t>{px[2], px[1], px[0]}));
  }
  auto empty = WriteEncodedAndDecodeGif(dir, {clear}, {7}, true);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].indices, std::vector<uint8_t>(15, static_cast<uint8_t>(empty[0].transparent)));
  // Without keepAlpha the alpha is ignored and nothing is transparent.
  auto opaque = WriteEncodedAndDecodeGif(dir, {few}, {4}, false);
  ASSERT_EQ(opaque.size(), 1u);
  EXPECT_EQ(opaque[0].transparent, -1);
  EXPECT_EQ(opaque[0].disposal, 1);
}

TEST(GifFiles, DelaysSpreadTheRoundingSoTheClipEndsOnTime) {
  struct Case {
    int64_t numerator, denominator, frames;
    std::vector<uint16_t> first;  // the first delays
    int64_t total;                // centiseconds for all frames
  };
  const Case cases[] = {
      {24, 1, 48, {4, 4, 5, 4, 4, 4}, 200},          // 4.1666...: not 25 fps
      {30, 1, 300, {3, 4, 3, 3, 4, 3}, 1000},        // 10 s, not 9
      {30000, 1001, 300, {3, 4, 3, 3, 4, 3}, 1001},  // 10.01 s
      {25, 1, 10, {4, 4, 4, 4, 4, 4}, 40},           // exact rates stay exact
      {1, 3, 3, {300, 300, 300}, 900},               // slower than one a second
      {100, 1, 5, {1, 1, 1, 1, 1}, 5},
  };
  for (const Case& c : cases) {
    int64_t total = 0;
    for (int64_t f = 0; f < c.frames; ++f) {
      const uint16_t d = GifFrameDelay(f, c.numerator, c.denominator);
      if (static_cast<size_t>(f) < c.first.size()) {
        EXPECT_EQ(d, c.first[static_cast<size_t>(f)])
            << c.numerator << "/" << c.denominator << " " << f;
      }
      total += d;
      // Every prefix ends where the exact clock says, rounded.
      const int64_t exact2 = 200 * (f + 1) * c.denominator;
      EXPECT_LE(std::abs(2 * total * c.numerator - exact2), c.numerator) << f;
    }
    EXPECT_EQ(total, c.total) << c.numerator << "/" << c.denominator;
  }
  EXPECT_EQ(GifFrameDelay(-1, 24, 1), 0);
  EXPECT_EQ(GifFrameDelay(0, 0, 1), 0);
}

TEST(PngFilters, TheOnePassFilterChoosesAndWritesWhatThePlainOneDoes) {
  // Widths around the pixel width, every depth, and content where each filter wins somewhere:
  // flat rows (none/up), ramps (sub/average) and noise with vertical structure (Paeth).
  for (int32_t bpp : {8, 24, 32}) {
    for (int32_t w : {1, 2, 3, 5, 17, 64}) {
      Picture p(w, 9, bpp);
      uint32_t state = static_cast<uint32_t>(w * 131 + bpp);
      for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t i = 0; i < p.Stride(); ++i) {
          state = state * 1103515245u + 12345u;
          uint8_t v;
          switch (y % 4) {
            case 0:
              v = 200;
              break;
            case 1:
              v = static_cast<uint8_t>(i * 3);
              break;
            case 2:
              v = static_cast<uint8_t>((state >> 16) + y * 40);
              break;
            default:
              v = static_cast<uint8_t>(p.Row(y - 1)[i] + (state >> 29));
              break;
          }
          p.Row(y)[i] = v;
        }
      }
      EXPECT_EQ(FilterPngRows(p), FilterPngRowsPlain(p)) << bpp << " bits, width " << w;
    }
  }
  // A burning frame's extremes: all 0 and all 255 around each other.
  Picture edges(33, 4, 32);
  for (size_t i = 0; i < edges.pixels.size(); ++i) edges.pixels[i] = (i / 4) % 2 ? 255 : 0;
  EXPECT_EQ(FilterPngRows(edges), FilterPngRowsPlain(edges));
}

TEST(OutputFiles, NothingIsLeftBehindUnlessCommitted) {
  TempDir dir;
  std::string error;
  {
    OutputFile file;
    ASSERT_TRUE(file.Open(dir.File("out.gif"), &error));
    std::fputs("partial", file.stream());
  }
  EXPECT_TRUE(dir.List().empty());
  {
    OutputFile file;
    ASSERT_TRUE(file.Open(dir.File("out.gif"), &error));
    std::fputs("whole", file.stream());
    ASSERT_TRUE(file.Commit(&error));
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.gif"}));
  EXPECT_EQ(ReadBytes(dir.File("out.gif")).size(), 5u);
  OutputFile nowhere;
  EXPECT_FALSE(nowhere.Open(dir.File("missing-dir/out.gif"), &error));
  EXPECT_NE(error.find("missing-dir"), std::string::npos);
}

}  // namespace
}  // namespace lmx::host
