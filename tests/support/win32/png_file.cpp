// The test pictures of the Windows build, without libpng: read with the host's own decoder,
// written as plain PNGs through zlib.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "media/png/png_decode.h"
#include "tests/support/png_file.h"

namespace lmx::testing {

namespace {

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  PutU32(out, static_cast<uint32_t>(crc32(0, out->data() + start, static_cast<uInt>(4 + data.size()))));
}

}  // namespace

bool ReadPng(const std::string& path, PngImage* image) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  host::DecodedPng decoded;
  std::string error;
  if (!host::DecodePng(bytes.data(), bytes.size(), &decoded, &error)) return false;
  image->width = decoded.width;
  image->height = decoded.height;
  image->channels = decoded.channels;
  image->pixels = std::move(decoded.pixels);
  return true;
}

bool WritePng(const std::string& path, const PngImage& image) {
  const size_t rowBytes = static_cast<size_t>(image.width) * image.channels;
  std::vector<uint8_t> raw;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), image.Row(y), image.Row(y) + rowBytes);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) {
    return false;
  }
  packed.resize(packedSize);
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutU32(&header, static_cast<uint32_t>(image.width));
  PutU32(&header, static_cast<uint32_t>(image.height));
  header.push_back(8);
  header.push_back(image.channels == 4 ? 6 : image.channels == 3 ? 2 : 0);
  header.insert(header.end(), {0, 0, 0});
  Chunk(&file, "IHDR", header);
  Chunk(&file, "IDAT", packed);
  Chunk(&file, "IEND", {});
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  return std::fclose(out) == 0 && ok;
}

std::string TestDataDir() {
  const char* dir = std::getenv("LMX_TEST_DATA");
  return dir ? dir : "tests/data";
}

}  // namespace lmx::testing
