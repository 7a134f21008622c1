#include <libdeflate.h>

#include <memory>
#include <new>

#include "host/deflate.h"

namespace lmx::host {

namespace {

// Smaller files than zlib's default at a fraction of its time: libdeflate compresses a whole
// buffer at once, several times faster than a zlib stream at a like size.
constexpr int kDeflateLevel = 5;

}  // namespace

bool ZlibCompress(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(kDeflateLevel);
  if (!compressor) return false;
  // The bound is the size of the input and more; left unfilled, only the pages the stream
  // reaches take memory.
  const size_t bound = libdeflate_zlib_compress_bound(compressor, size);
  std::unique_ptr<uint8_t[]> room(new (std::nothrow) uint8_t[bound]);
  const size_t packed =
      room ? libdeflate_zlib_compress(compressor, data, size, room.get(), bound) : 0;
  libdeflate_free_compressor(compressor);
  out->assign(room.get(), room.get() + packed);
  return packed > 0;
}

}  // namespace lmx::host
