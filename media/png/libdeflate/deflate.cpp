#include <libdeflate.h>

#include "media/png/deflate.h"

namespace lmx::host {

namespace {

// Smaller files than zlib's default at a fraction of its time: libdeflate compresses a whole
// buffer at once, several times faster than a zlib stream at a like size.
constexpr int kDeflateLevel = 5;

}  // namespace

bool ZlibCompress(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(kDeflateLevel);
  if (!compressor) return false;
  out->resize(libdeflate_zlib_compress_bound(compressor, size));
  const size_t packed = libdeflate_zlib_compress(compressor, data, size, out->data(), out->size());
  libdeflate_free_compressor(compressor);
  out->resize(packed);
  return packed > 0;
}

}  // namespace lmx::host
