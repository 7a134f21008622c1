// Reading PNG files with the host's own decoder over zlib (there is no libpng for this
// platform's build); it expands every layout as the libpng reader does.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "console/memory_budget.h"
#include "media/png/png_codec.h"
#include "media/png/png_decode.h"

namespace lmx::host {

namespace {

// Deflate packs at most 1032 bytes into one: a larger declared picture is refused before
// anything is allocated for it.
constexpr uint64_t kDeflateMaxRatio = 1032;
// More than the largest picture (16384 x 16384 RGBA with 16-bit channels) can compress to.
constexpr int64_t kMaxFileSize = int64_t{3} << 30;

std::string NoRoom(const std::string& path) {
  return path + " does not fit in the memory this process can address";
}

bool ReadWithinMemory(const std::string& path, Picture* picture, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t head[8] = {};
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::fread(head, 1, 8, file) != 8 || std::memcmp(head, kSignature, 8) != 0) {
    std::fclose(file);
    *error = path + " is not a PNG file";
    return false;
  }
  int64_t size = -1;
  if (_fseeki64(file, 0, SEEK_END) == 0) size = _ftelli64(file);
  if (size < 0 || size > kMaxFileSize || _fseeki64(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    *error = path + " is not a readable PNG file (" +
             (size > kMaxFileSize ? "larger than any picture it could hold" : "cannot seek") + ")";
    return false;
  }
  int32_t width = 0, height = 0;
  if (ReadPngDimensions(path, &width, &height)) {
    // At least one bit a pixel.
    const uint64_t leastBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) / 8;
    if (leastBytes > static_cast<uint64_t>(size) * kDeflateMaxRatio + kDeflateMaxRatio) {
      std::fclose(file);
      *error = path + " is not a readable PNG file (it declares " + std::to_string(width) +
               " x " + std::to_string(height) + " pixels, more than its " +
               std::to_string(size) + " bytes can hold)";
      return false;
    }
    std::string budget;
    if (!CheckMemoryNeed("a picture", width, height, kPictureBytesPerPixel, &budget)) {
      std::fclose(file);
      *error = path + ": " + budget;
      return false;
    }
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    *error = NoRoom(path);
    return false;
  }
  const bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  if (!read) {
    *error = "cannot read " + path;
    return false;
  }
  DecodedPng decoded;
  std::string why;
  if (!DecodePng(bytes.data(), bytes.size(), &decoded, &why)) {
    *error = path + " is not a readable PNG file (" + why + ")";
    return false;
  }
  Picture out(decoded.width, decoded.height, decoded.channels * 8);
  const size_t count = static_cast<size_t>(decoded.width) * decoded.height;
  const uint8_t* in = decoded.pixels.data();
  uint8_t* o = out.pixels.data();
  if (decoded.channels == 1) {
    std::memcpy(o, in, count);
  } else {
    const int n = decoded.channels;
    for (size_t i = 0; i < count; ++i, in += n, o += n) {
      o[0] = in[2];
      o[1] = in[1];
      o[2] = in[0];
      if (n == 4) o[3] = in[3];
    }
  }
  *picture = std::move(out);
  return true;
}

}  // namespace

bool ReadPngFile(const std::string& path, Picture* picture, std::string* error) {
  // A picture within the budget may still not fit in what is left of a 32-bit address space.
  try {
    return ReadWithinMemory(path, picture, error);
  } catch (const std::bad_alloc&) {
    *error = NoRoom(path);
    return false;
  }
}

}  // namespace lmx::host
