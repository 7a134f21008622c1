/*
 * Turns the bytes of a PNG held in memory into 8-bit grey, RGB or RGBA rows. DecodePng first walks
 * the chunks, filling a Header, a Transparency and a palette and joining the image data. It then
 * works out the exact unpacked size, inflates in one call, and goes through the passes: Unfilter
 * restores a pass in place, Sample reads its values at the file's depth and To8 brings them to a
 * byte. The header has to be read first, since the later chunks and the size arithmetic depend on
 * it. The caller's output is assigned at the very end, so a failure leaves it as it was.
 */
#include "media/png/png_decode.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace lmx::host {

namespace {

// Also keeps the sizes below within 32 bits: 16384 rows of 16-bit RGBA are 16384 * (16384 * 8 + 1)
// = 2147500032 bytes, which still fits zlib's unsigned counters.
constexpr uint32_t kMaxSide = 16384;

uint32_t GetU32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours by taking the one
// closest to a + b - c. Ties must go to a, then b, or the decoded bytes differ from what the
// encoder filtered. With a = 50, b = 60, c = 52 the estimate is 58, the distances are 8, 2 and 6,
// and the result is 60.
int Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  int depth = 0;
  int colorType = 0;
  int interlace = 0;
  int samples = 0;  // samples a pixel in the file
};

// The transparency chunk: palette alphas, or the one key colour of grey and RGB pictures.
struct Transparency {
  bool present = false;
  std::vector<uint8_t> paletteAlpha;
  // Kept at the file's depth, to be compared with samples before To8; grey pictures use key[0]
  // alone.
  uint16_t key[3] = {0, 0, 0};
};

// Undoes the row filters in place. Each row is one filter byte followed by rowBytes of data, and
// `prior` points at the row above after its own restoration, so rows must go top to bottom. The
// first row sees zeros above it; as each interlace pass is a separate call, its first row does
// too.
bool Unfilter(uint8_t* rows, size_t rowBytes, uint32_t height, int bpp, std::string* error) {
  std::vector<uint8_t> zero(rowBytes, 0);
  const uint8_t* prior = zero.data();
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* line = rows + y * (rowBytes + 1);
    int type = line[0];
    uint8_t* cur = line + 1;
    for (size_t i = 0; i < rowBytes; ++i) {
      int a = i >= static_cast<size_t>(bpp) ? cur[i - bpp] : 0;
      int b = prior[i];
      int c = i >= static_cast<size_t>(bpp) ? prior[i - bpp] : 0;
      switch (type) {
        case 0:
          break;
        case 1:
          cur[i] = static_cast<uint8_t>(cur[i] + a);
          break;
        case 2:
          cur[i] = static_cast<uint8_t>(cur[i] + b);
          break;
        case 3:
          // The sum is taken as int, so its ninth bit survives: 200 and 100 average to 150. Only
          // the final addition wraps to 8 bits.
          cur[i] = static_cast<uint8_t>(cur[i] + (a + b) / 2);
          break;
        case 4:
          cur[i] = static_cast<uint8_t>(cur[i] + Paeth(a, b, c));
          break;
        default:
          *error = "unknown row filter";
          return false;
      }
    }
    prior = cur;
  }
  return true;
}

// Sample `s` of pixel `x` of an unfiltered row, at the file's depth.
uint16_t Sample(const uint8_t* row, uint32_t x, int s, const Header& h) {
  if (h.depth == 16) {
    const uint8_t* p = row + (static_cast<size_t>(x) * h.samples + s) * 2;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
  }
  if (h.depth == 8) return row[static_cast<size_t>(x) * h.samples + s];
  // Sub-byte depths have one sample a pixel, most significant bits first.
  size_t bit = static_cast<size_t>(x) * h.depth;
  // For example, depth 2 and x = 5 give bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4.
  int shift = 8 - h.depth - static_cast<int>(bit % 8);
  return static_cast<uint16_t>((row[bit / 8] >> shift) & ((1 << h.depth) - 1));
}

// To 8 bits: 16-bit samples keep their high byte, grey below 8 bits is scaled up by bit
// replication (1 -> 255, 0b10 -> 0xAA).
uint8_t To8(uint16_t value, int depth) {
  if (depth == 16) return static_cast<uint8_t>(value >> 8);
  if (depth == 8) return static_cast<uint8_t>(value);
  int out = 0;
  for (int filled = 0; filled < 8; filled += depth) out = (out << depth) | value;
  // Drops the bits filled beyond 8; for depths 1, 2 and 4 the groups end exactly at 8 and the
  // shift is 0.
  return static_cast<uint8_t>(out >> ((8 + depth - 1) / depth * depth - 8));
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, DecodedPng* out, std::string* error) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) {
    *error = "not a PNG file";
    return false;
  }
  Header h;
  Transparency trns;
  std::vector<uint8_t> palette;  // RGB triples
  std::vector<uint8_t> compressed;
  bool haveHeader = false, ended = false;
  size_t pos = 8;
  // Runs until IEND; bytes after it are not looked at. An unknown chunk is skipped if its first
  // letter is lowercase (bit 0x20 set), which marks it as ancillary, and is an error otherwise.
  while (!ended) {
    // A chunk takes at least 12 bytes: length, type and checksum. `pos` never passes `size`, so
    // the subtraction cannot wrap.
    if (size - pos < 12) {
      *error = "truncated file";
      return false;
    }
    uint32_t length = GetU32(data + pos);
    const uint8_t* type = data + pos + 4;
    // Compared by subtraction, because adding 12 to a length near 2^32 could overflow a 32-bit
    // size_t.
    if (length > size - pos - 12) {
      *error = "truncated chunk";
      return false;
    }
    const uint8_t* body = data + pos + 8;
    // The checksum covers the type and the body, but not the length field.
    uLong crc = crc32(0, type, 4);
    crc = crc32(crc, body, length);
    if (crc != GetU32(body + length)) {
      *error = "bad chunk checksum";
      return false;
    }
    pos += 12 + static_cast<size_t>(length);
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (length != 13 || haveHeader) {
        *error = "bad header";
        return false;
      }
      h.width = GetU32(body);
      h.height = GetU32(body + 4);
      h.depth = body[8];
      h.colorType = body[9];
      h.interlace = body[12];
      static const int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
      // Zero samples marks a colour type that does not exist (1, 5 or above 6) and is refused
      // below.
      h.samples = h.colorType <= 6 ? kSamples[h.colorType] : 0;
      bool depthOk = false;
      switch (h.colorType) {
        case 0:
          depthOk = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8 || h.depth == 16;
          break;
        case 3:
          depthOk = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8;
          break;
        case 2:
        case 4:
        case 6:
          depthOk = h.depth == 8 || h.depth == 16;
          break;
        default:
          break;
      }
      if (h.samples == 0 || !depthOk || body[10] != 0 || body[11] != 0 || h.interlace > 1) {
        *error = "unsupported pixel layout";
        return false;
      }
      if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide) {
        *error = "picture size out of range";
        return false;
      }
      haveHeader = true;
    } else if (!haveHeader) {
      *error = "missing header";
      return false;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      if (length % 3 != 0 || length == 0 || length > 768) {
        *error = "bad palette";
        return false;
      }
      palette.assign(body, body + length);
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      trns.present = true;
      if (h.colorType == 3) {
        trns.paletteAlpha.assign(body, body + length);
      } else if (h.colorType == 0 && length >= 2) {
        trns.key[0] = static_cast<uint16_t>((body[0] << 8) | body[1]);
      } else if (h.colorType == 2 && length >= 6) {
        for (int i = 0; i < 3; ++i) {
          trns.key[i] = static_cast<uint16_t>((body[2 * i] << 8) | body[2 * i + 1]);
        }
      } else {
        trns.present = false;  // not allowed with an alpha channel; ignored
      }
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // The chunks are pieces of a single zlib stream, cut at arbitrary points, so they are joined
      // before inflating.
      compressed.insert(compressed.end(), body, body + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    } else if ((type[0] & 0x20) == 0) {
      *error = "unknown critical chunk";
      return false;
    }
  }
  if (h.colorType == 3 && palette.empty()) {
    *error = "missing palette";
    return false;
  }

  // The seven passes of Adam7, or one pass over the whole picture.
  struct Pass {
    uint32_t x0, y0, dx, dy;
  };
  static const Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static const Pass kWhole[1] = {{0, 0, 1, 1}};
  const Pass* passes = h.interlace ? kAdam7 : kWhole;
  const int passCount = h.interlace ? 7 : 1;
  const int bitsPerPixel = h.depth * h.samples;
  // Distance in bytes to the matching byte of the pixel on the left, as the filters count it: 6
  // for 16-bit RGB, and rounded up to 1 for pixels smaller than a byte.
  const int bpp = (bitsPerPixel + 7) / 8;
  size_t rawSize = 0;
  for (int p = 0; p < passCount; ++p) {
    // Rounded up: a width of 5 has one column in the second pass (x0 = 4, dx = 8), since (5 - 4 +
    // 7) / 8 = 1.
    uint64_t w = (h.width - passes[p].x0 + passes[p].dx - 1) / passes[p].dx;
    uint64_t rows = (h.height - passes[p].y0 + passes[p].dy - 1) / passes[p].dy;
    // A pass without pixels has no bytes in the stream, not even filter bytes, so it must not be
    // counted. The decoding loop skips by the same test, which keeps its offsets in step with this
    // size.
    if (h.width <= passes[p].x0 || h.height <= passes[p].y0) continue;
    rawSize += static_cast<size_t>(rows * ((w * bitsPerPixel + 7) / 8 + 1));
  }
  std::vector<uint8_t> raw(rawSize);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    *error = "out of memory";
    return false;
  }
  z.next_in = compressed.data();
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = raw.data();
  z.avail_out = static_cast<uInt>(raw.size());
  int rc = inflate(&z, Z_FINISH);
  // Both conditions are needed: the stream must end with its checksum verified, and it must have
  // filled the buffer exactly. Too little data leaves avail_out above 0; too much never reaches
  // the stream's end.
  bool complete = rc == Z_STREAM_END && z.avail_out == 0;
  inflateEnd(&z);
  if (!complete) {
    *error = "bad or short image data";
    return false;
  }

  const bool expandAlpha = h.colorType == 4 || h.colorType == 6 || trns.present;
  const bool color = h.colorType == 2 || h.colorType == 3 || h.colorType == 6;
  const int channels = expandAlpha ? 4 : color ? 3 : 1;
  DecodedPng result;
  result.width = static_cast<int32_t>(h.width);
  result.height = static_cast<int32_t>(h.height);
  result.channels = channels;
  result.pixels.assign(static_cast<size_t>(h.width) * h.height * channels, 0);

  size_t offset = 0;
  for (int p = 0; p < passCount; ++p) {
    const Pass& pass = passes[p];
    if (h.width <= pass.x0 || h.height <= pass.y0) continue;
    uint32_t w = (h.width - pass.x0 + pass.dx - 1) / pass.dx;
    uint32_t rows = (h.height - pass.y0 + pass.dy - 1) / pass.dy;
    size_t rowBytes = (static_cast<size_t>(w) * bitsPerPixel + 7) / 8;
    uint8_t* block = raw.data() + offset;
    offset += rows * (rowBytes + 1);
    if (!Unfilter(block, rowBytes, rows, bpp, error)) return false;
    for (uint32_t r = 0; r < rows; ++r) {
      // Steps over the filter byte.
      const uint8_t* row = block + r * (rowBytes + 1) + 1;
      // Spreads the pass's compact rows and columns over the full picture: row 2 of the last pass
      // lands on y = 1 + 2 * 2 = 5.
      uint32_t y = pass.y0 + r * pass.dy;
      for (uint32_t i = 0; i < w; ++i) {
        uint32_t x = pass.x0 + i * pass.dx;
        uint8_t* px = result.pixels.data() + (static_cast<size_t>(y) * h.width + x) * channels;
        uint8_t rgba[4] = {0, 0, 0, 255};
        switch (h.colorType) {
          case 0: {
            uint16_t v = Sample(row, i, 0, h);
            rgba[0] = rgba[1] = rgba[2] = To8(v, h.depth);
            // Compared at full depth: after To8 a 16-bit key of 0x1234 would also match 0x12FF.
            if (trns.present && v == trns.key[0]) rgba[3] = 0;
            break;
          }
          case 2: {
            uint16_t v[3] = {Sample(row, i, 0, h), Sample(row, i, 1, h), Sample(row, i, 2, h)};
            for (int s = 0; s < 3; ++s) rgba[s] = To8(v[s], h.depth);
            if (trns.present && v[0] == trns.key[0] && v[1] == trns.key[1] && v[2] == trns.key[2]) {
              rgba[3] = 0;
            }
            break;
          }
          case 3: {
            // An index is not a shade, so it does not go through To8.
            uint16_t index = Sample(row, i, 0, h);
            // An index past the palette is black, as libpng gives it.
            if (static_cast<size_t>(index) * 3 + 2 < palette.size()) {
              std::memcpy(rgba, &palette[index * 3u], 3);
            }
            // The alpha list may be shorter than the palette; entries beyond it stay opaque.
            if (index < trns.paletteAlpha.size()) rgba[3] = trns.paletteAlpha[index];
            break;
          }
          case 4:
            rgba[0] = rgba[1] = rgba[2] = To8(Sample(row, i, 0, h), h.depth);
            rgba[3] = To8(Sample(row, i, 1, h), h.depth);
            break;
          default:
            for (int s = 0; s < 4; ++s) rgba[s] = To8(Sample(row, i, s, h), h.depth);
            break;
        }
        if (channels == 1) {
          px[0] = rgba[0];
        } else {
          std::memcpy(px, rgba, static_cast<size_t>(channels));
        }
      }
    }
  }
  *out = std::move(result);
  return true;
}

}  // namespace lmx::host
