// One zlib stream over a whole buffer, for the image data of a PNG. The Linux build compresses
// with libdeflate, the Windows build with zlib: the streams differ, what they inflate to does
// not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lmx::host {

// False when the data cannot be compressed (out of memory).
bool ZlibCompress(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

}  // namespace lmx::host
