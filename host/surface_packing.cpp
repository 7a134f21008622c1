#include "host/surface_packing.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace lmx::host {

MemorySurfaceFormat SurfaceFormatOf(SurfaceLayout layout) {
  switch (layout) {
    case SurfaceLayout::k32:
      return MemorySurfaceFormat::X8R8G8B8();
    case SurfaceLayout::k24:
      return MemorySurfaceFormat::R8G8B8();
    case SurfaceLayout::k565:
      return MemorySurfaceFormat::R5G6B5();
    case SurfaceLayout::k555:
      return MemorySurfaceFormat::X1R5G5B5();
  }
  return MemorySurfaceFormat::X8R8G8B8();
}

void PackSurfacePixels(const Picture& source, SurfaceLayout layout, uint8_t* bits, LONG pitch,
                       int32_t width, int32_t height) {
  const Picture picture = source.bitsPerPixel == 8 ? ConvertPicture(source, 24) : source;
  const int32_t bytes = picture.BytesPerPixel();
  const int32_t w = std::min(width, picture.width), h = std::min(height, picture.height);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = picture.Row(y);
    uint8_t* out = bits + static_cast<ptrdiff_t>(y) * pitch;
    for (int32_t x = 0; x < w; ++x, in += bytes) {
      const uint32_t b = in[0], g = in[1], r = in[2], a = bytes == 4 ? in[3] : 255;
      switch (layout) {
        case SurfaceLayout::k32: {
          const uint32_t v = (a << 24) | (r << 16) | (g << 8) | b;
          std::memcpy(out + 4 * x, &v, 4);
          break;
        }
        case SurfaceLayout::k24:
          out[3 * x] = static_cast<uint8_t>(b);
          out[3 * x + 1] = static_cast<uint8_t>(g);
          out[3 * x + 2] = static_cast<uint8_t>(r);
          break;
        case SurfaceLayout::k565: {
          const uint16_t v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
          std::memcpy(out + 2 * x, &v, 2);
          break;
        }
        case SurfaceLayout::k555: {
          const uint16_t v = static_cast<uint16_t>((a >= 128 ? 0x8000u : 0u) | ((r >> 3) << 10) |
                                                   ((g >> 3) << 5) | (b >> 3));
          std::memcpy(out + 2 * x, &v, 2);
          break;
        }
      }
    }
  }
}

Picture UnpackSurfacePixels(const uint8_t* bits, LONG pitch, int32_t width, int32_t height,
                            SurfaceLayout layout) {
  const bool alpha = layout == SurfaceLayout::k32 || layout == SurfaceLayout::k555;
  Picture out(width, height, alpha ? 32 : 24);
  const int32_t outBytes = out.BytesPerPixel();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = bits + static_cast<ptrdiff_t>(y) * pitch;
    uint8_t* o = out.Row(y);
    for (int32_t x = 0; x < width; ++x, o += outBytes) {
      uint32_t r, g, b, a = 255;
      switch (layout) {
        case SurfaceLayout::k32: {
          uint32_t v;
          std::memcpy(&v, in + 4 * x, 4);
          r = (v & 0xFF0000) >> 16;
          g = (v & 0xFF00) >> 8;
          b = v & 0xFF;
          a = v >> 24;
          break;
        }
        case SurfaceLayout::k24:
          b = in[3 * x];
          g = in[3 * x + 1];
          r = in[3 * x + 2];
          break;
        case SurfaceLayout::k565: {
          uint16_t v;
          std::memcpy(&v, in + 2 * x, 2);
          r = ((v & 0xF800u) >> 11) << 3;
          g = ((v & 0x07E0u) >> 5) << 2;
          b = (v & 0x001Fu) << 3;
          break;
        }
        default: {
          uint16_t v;
          std::memcpy(&v, in + 2 * x, 2);
          r = ((v & 0x7C00u) >> 10) << 3;
          g = ((v & 0x03E0u) >> 5) << 3;
          b = (v & 0x001Fu) << 3;
          a = (v & 0x8000u) ? 255 : 0;
          break;
        }
      }
      o[0] = static_cast<uint8_t>(b);
      o[1] = static_cast<uint8_t>(g);
      o[2] = static_cast<uint8_t>(r);
      if (alpha) o[3] = static_cast<uint8_t>(a);
    }
  }
  return out;
}

}  // namespace lmx::host
