// Small fixtures shared by the render tests: images with guard bytes, a progress host that
// records what the meter did, the default parameters (and the report recorder of the support
// folder).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/image_buffer.h"
#include "imaging/progress_meter.h"
#include "imaging/report.h"
#include "render/fire_params.h"
#include "tests/support/report_recorder.h"

namespace lmx::testing {

// An image whose rows carry `pad` spare bytes, all filled with `fill`; optionally bottom-up.
struct TestImage {
  std::vector<uint8_t> memory;
  ImageBuffer buffer{};

  TestImage(int32_t bitsPerPixel, int32_t width, int32_t height, int32_t pad = 3, uint8_t fill = 0,
            bool bottomUp = false) {
    int32_t stride = width * (bitsPerPixel / 8) + pad;
    memory.assign(static_cast<size_t>(stride) * height, fill);
    uint8_t* first = bottomUp && height > 0
                         ? memory.data() + static_cast<size_t>(stride) * (height - 1)
                         : memory.data();
    buffer = {0, bitsPerPixel, width, height, bottomUp ? -stride : stride, first};
  }
  uint8_t* At(int32_t x, int32_t y) { return PixelAt(buffer, x, y); }
  const ImageBuffer* get() const { return &buffer; }
};

// An 8-bit plane, stride equal to the width.
struct TestPlane {
  std::vector<uint8_t> bytes;
  ImageBuffer buffer{};
  TestPlane(int32_t width, int32_t height, uint8_t fill = 0)
      : bytes(static_cast<size_t>(width) * height, fill) {
    buffer = MakePlaneDescriptor(0, width, height, bytes.data());
  }
  uint8_t& at(int32_t x, int32_t y) { return bytes[static_cast<size_t>(y) * buffer.width + x]; }
  const ImageBuffer* get() const { return &buffer; }
};

class RecordingProgress : public ProgressHost {
 public:
  struct Reporter : ProgressReporter {
    RecordingProgress* owner;
    HRESULT Report(int32_t position, int32_t* cancelFlag) override {
      owner->positions.push_back(position);
      if (cancelFlag) ++owner->cancelFlagsPassed;
      return S_OK;
    }
    void Release() override { ++owner->released; }
  };

  ProgressReporter* CreateProgress(int32_t units, int32_t cancellable, int32_t reserved) override {
    ++created;
    this->units = units;
    this->cancellable = cancellable;
    this->reserved = reserved;
    reporter.owner = this;
    return &reporter;
  }

  Reporter reporter;
  int created = 0;
  int released = 0;
  int32_t units = -1;
  int32_t cancellable = -1;
  int32_t reserved = -1;
  int cancelFlagsPassed = 0;
  std::vector<int32_t> positions;
};

inline BgrColor Rgb(uint32_t rgb) {
  return {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
          static_cast<uint8_t>(rgb >> 16)};
}

// The parameters a new key frame gets.
struct DefaultParams {
  FireGlobalParams global{1, 2, 0};
  FireKeyParams key{50, 90, Rgb(0xFFFF00), Rgb(0xFFB400), Rgb(0xFF6400), {0, 0, 0}, 1, 17, 60, 50};
  FireParamRefs refs() { return {&global, &key}; }
};

}  // namespace lmx::testing
