// zlib, the one deflate library the Windows build has.
#include <zlib.h>

#include "media/png/deflate.h"

namespace lmx::host {

bool ZlibCompress(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  // zlib counts in uLong, 32 bits on Windows; a frame's rows stay far below that.
  if (size > 0xC0000000u) return false;
  uLongf packed = compressBound(static_cast<uLong>(size));
  out->resize(packed);
  if (compress2(out->data(), &packed, data, static_cast<uLong>(size), 6) != Z_OK) return false;
  out->resize(packed);
  return true;
}

}  // namespace lmx::host
