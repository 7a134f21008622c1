// PNG and animated PNG files in the host's picture layout. Reading maps grey to 8 bits,
// RGB to 24 and RGBA to 32 bits (stored blue, green, red[, alpha]); palette and grey+alpha
// pictures are expanded to RGB or RGBA first and 16-bit channels keep their high byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/output_file.h"
#include "media/picture.h"

namespace lmx::host {

// Refuses, before allocating, a picture larger than its file can hold or than the memory
// limit allows, and ancillary chunks beyond 8 MB. (The platform's: libpng on Linux, the host's
// own decoder on Windows.)
bool ReadPngFile(const std::string& path, Picture* picture, std::string* error);
// The size the file's header declares, without reading further; false when it has none.
bool ReadPngDimensions(const std::string& path, int32_t* width, int32_t* height);

// Writes a PNG (frameCount 0) or an animated PNG of frameCount frames to a stream, one
// frame at a time. 8-bit pictures become grey, 24-bit RGB and 32-bit RGBA; every frame has
// the first one's size and depth.
// A frame's rows in file order, each with the PNG filter that leaves the smallest sum of
// signed magnitudes (ties to the lower filter type) before it. The plain version is the
// reference of the fast one.
std::vector<uint8_t> FilterPngRows(const Picture& frame);
std::vector<uint8_t> FilterPngRowsPlain(const Picture& frame);

// The image data of a frame as a PNG stores it (filtered rows, zlib-compressed): the work of
// a frame that can be done anywhere; a writer only puts frames in sequence.
bool CompressPngImage(const Picture& frame, std::vector<uint8_t>* zlibData);

class PngStreamWriter {
 public:
  // Delay of each frame in seconds: delayNumerator / delayDenominator.
  bool Begin(FILE* stream, int32_t width, int32_t height, int32_t bitsPerPixel, uint32_t frameCount,
             uint16_t delayNumerator, uint16_t delayDenominator);
  // The same into memory: `memory` is cleared and receives the file's bytes.
  bool Begin(std::vector<uint8_t>* memory, int32_t width, int32_t height, int32_t bitsPerPixel,
             uint32_t frameCount, uint16_t delayNumerator, uint16_t delayDenominator);
  bool AddFrame(const Picture& frame);
  // A frame compressed by CompressPngImage, shown for delayNumerator / delayDenominator
  // seconds (the delay given to Begin is only the one of AddFrame).
  bool AddCompressedFrame(const std::vector<uint8_t>& data, uint16_t delayNumerator,
                          uint16_t delayDenominator);
  bool Finish();

 private:
  bool Begin(FILE* stream, int32_t width, int32_t height, int32_t bitsPerPixel, uint32_t frameCount,
             uint16_t delayNumerator, uint16_t delayDenominator, std::vector<uint8_t>* memory);
  bool WriteChunk(const char type[4], const uint8_t* data, size_t size);
  bool Put(const uint8_t* data, size_t size);

  bool begun_ = false;
  FILE* stream_ = nullptr;
  std::vector<uint8_t>* memory_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t bitsPerPixel_ = 0;
  uint32_t frameCount_ = 0;
  uint32_t framesWritten_ = 0;
  uint32_t sequence_ = 0;
  uint16_t delayNumerator_ = 1;
  uint16_t delayDenominator_ = 24;
};

// One picture as a PNG.
bool WritePngStream(FILE* stream, const Picture& picture);
// One picture as the bytes of a PNG file.
bool EncodePng(const Picture& picture, std::vector<uint8_t>* bytes);
// One picture to a PNG file, through a temporary name (see output_file.h).
bool WritePngFile(const std::string& path, const Picture& picture, std::string* error,
                  const OutputRules& rules = {});

}  // namespace lmx::host
