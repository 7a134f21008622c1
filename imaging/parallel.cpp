#include "imaging/parallel.h"

#include <cstring>

namespace lmx {

void ParallelCopy(void* destination, const void* source, size_t bytes) {
  constexpr int64_t kPiece = 256 * 1024;
  ParallelChunks(
      static_cast<int64_t>(bytes), kPiece, kMaxThreads, [&](int64_t begin, int64_t end, int32_t) {
        std::memcpy(static_cast<uint8_t*>(destination) + begin,
                    static_cast<const uint8_t*>(source) + begin, static_cast<size_t>(end - begin));
      });
}

void ParallelFill(void* destination, uint8_t value, size_t bytes) {
  constexpr int64_t kPiece = 256 * 1024;
  ParallelChunks(static_cast<int64_t>(bytes), kPiece, kMaxThreads,
                 [&](int64_t begin, int64_t end, int32_t) {
                   std::memset(static_cast<uint8_t*>(destination) + begin, value,
                               static_cast<size_t>(end - begin));
                 });
}

}  // namespace lmx
