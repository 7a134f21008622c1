// Small helpers shared by the flame tests: owned test images, a recording report sink and a
// recording progress object.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/image_buffer.h"
#include "imaging/progress_meter.h"
#include "imaging/report.h"
#include "tests/support/report_recorder.h"

namespace flame_test {

// An image with spare bytes at each row end (stride > width * bytes), so that addressing by
// width instead of stride shows.
struct TestImage {
  TestImage(int32_t width, int32_t height, int32_t bitsPerPixel, uint8_t fill = 0)
      : stride(width * (bitsPerPixel / 8) + 3),
        bytes(static_cast<size_t>(stride) * (height > 0 ? height : 0) + 1, fill),
        buffer{0, bitsPerPixel, width, height, stride, bytes.data()} {}

  uint8_t& Plane(int32_t x, int32_t y) {
    return *(lmx::PixelAt(buffer, x, y) + lmx::PlaneOffset(buffer));
  }
  uint8_t Plane(int32_t x, int32_t y) const {
    return *(lmx::PixelAt(buffer, x, y) + lmx::PlaneOffset(buffer));
  }
  const lmx::ImageBuffer* get() const { return &buffer; }

  int32_t stride;
  std::vector<uint8_t> bytes;
  lmx::ImageBuffer buffer;
};

using lmx::testing::ReportRecorder;

class RecordProgress : public lmx::ProgressReporter {
 public:
  HRESULT Report(int32_t position, int32_t*) override {
    positions.push_back(position);
    return S_OK;
  }
  void Release() override {}
  std::vector<int32_t> positions;
};

}  // namespace flame_test
