// A host's side of the memory limit (platform/memory_limit.h): a frame or picture whose memory
// would pass it is refused before any of it is allocated, with a message naming both.
#pragma once

#include <cstdint>
#include <string>

namespace lmx::host {

// What a host holds per pixel of a frame, the effect's planes included, as measured for each
// host at its largest target: the command's render (its pictures, the conversions for the
// file and the encoder's buffers), burn, and the frei0r filter.
constexpr uint64_t kRenderBytesPerPixel = 48;
constexpr uint64_t kBurnBytesPerPixel = 32;
constexpr uint64_t kFilterBytesPerPixel = 21;
// A decoded picture on its own.
constexpr uint64_t kPictureBytesPerPixel = 4;

// One budget bounds a render's processes together: the parent and its workers. What each
// holds, as measured at 3840 x 2160 (the whole process's peak resident memory): the program
// with its libraries and the effect's module, then per pixel of a frame a worker that renders
// and encodes pictures, one that also encodes video frames each on its own (FFV1), the parent
// that receives the frames and writes the file, and a parent that runs a video encoder which
// holds frames (H.264's lookahead and frame threads).
constexpr uint64_t kProcessBytes = uint64_t{32} << 20;
constexpr uint64_t kWorkerBytesPerPixel = kRenderBytesPerPixel;
constexpr uint64_t kVideoWorkerBytesPerPixel = 224;
constexpr uint64_t kParentBytesPerPixel = 32;
constexpr uint64_t kVideoEncoderBytesPerPixel = 336;

// False when `what` ("a frame of 640 x 480") at `bytesPerPixel` would need more than the
// limit, or when LMXFIRE_MEMORY_LIMIT is not a size; `error` says which.
bool CheckMemoryNeed(const std::string& what, int64_t width, int64_t height, uint64_t bytesPerPixel,
                     std::string* error);

}  // namespace lmx::host
