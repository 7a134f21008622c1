/*
 * Converts pictures between 8, 24 and 32 bits, copies foreign buffers into packed pictures and
 * blends alpha away. The depth conversions share ConvertRows, which passes each pixel through a
 * four-byte BGRA form and needs an output already sized like the source.
 */
#include "media/picture.h"

#include <cstring>

namespace lmx::host {

namespace {

void ReadPixel(const uint8_t* p, int32_t bytes, uint8_t bgra[4]) {
  if (bytes == 1) {
    bgra[0] = bgra[1] = bgra[2] = p[0];
    bgra[3] = 255;
  } else {
    bgra[0] = p[0];
    bgra[1] = p[1];
    bgra[2] = p[2];
    bgra[3] = bytes == 4 ? p[3] : 255;
  }
}

void ConvertRows(const Picture& source, Picture* out) {
  const int32_t inBytes = source.BytesPerPixel();
  const int32_t outBytes = out->BytesPerPixel();
  for (int32_t y = 0; y < source.height; ++y) {
    const uint8_t* in = source.Row(y);
    uint8_t* o = out->Row(y);
    for (int32_t x = 0; x < source.width; ++x, in += inBytes, o += outBytes) {
      uint8_t bgra[4];
      ReadPixel(in, inBytes, bgra);
      // The weights add up to 8, so equal channels keep their value, while pure red 255 becomes
      // 510 / 8 = 63. Copying only the first three bytes of the BGRA form is what drops alpha.
      if (outBytes == 1) {
        o[0] =
            inBytes == 1 ? in[0] : static_cast<uint8_t>((2 * bgra[2] + 5 * bgra[1] + bgra[0]) / 8);
      } else {
        std::memcpy(o, bgra, outBytes);
      }
    }
  }
}

}  // namespace

Picture ConvertPicture(const Picture& source, int32_t bitsPerPixel) {
  if (source.bitsPerPixel == bitsPerPixel) return source;
  Picture out(source.width, source.height, bitsPerPixel);
  ConvertRows(source, &out);
  return out;
}

// The wanted depth is read from `out`, so the caller sets out->bitsPerPixel beforehand.
void ConvertPictureInto(const Picture& source, Picture* out) {
  out->width = source.width;
  out->height = source.height;
  if (source.bitsPerPixel == out->bitsPerPixel) {
    out->pixels = source.pixels;
    return;
  }
  out->pixels.resize(static_cast<size_t>(source.width) * source.height * out->BytesPerPixel());
  ConvertRows(source, out);
}

bool PictureFromBuffer(const ImageBuffer& buffer, Picture* out) {
  if (!IsAddressable(buffer)) return false;
  if (buffer.bitsPerPixel != 8 && buffer.bitsPerPixel != 24 && buffer.bitsPerPixel != 32) {
    return false;
  }
  // Built apart and moved at the end, so `out` is untouched on failure. Rows are copied singly
  // because the buffer's row addresses come from RowAt, while the picture is packed.
  Picture p(buffer.width, buffer.height, buffer.bitsPerPixel);
  for (int32_t y = 0; y < buffer.height; ++y) {
    std::memcpy(p.Row(y), RowAt(buffer, y), p.Stride());
  }
  *out = std::move(p);
  return true;
}

Picture FlattenOver(const Picture& rgba, uint8_t blue, uint8_t green, uint8_t red) {
  if (rgba.bitsPerPixel != 32) return ConvertPicture(rgba, 24);
  Picture out(rgba.width, rgba.height, 24);
  const uint8_t back[3] = {blue, green, red};
  for (int32_t y = 0; y < rgba.height; ++y) {
    const uint8_t* in = rgba.Row(y);
    uint8_t* o = out.Row(y);
    for (int32_t x = 0; x < rgba.width; ++x, in += 4, o += 3) {
      const int a = in[3];
      // Adding 127 rounds to the nearest value: 200 at alpha 128 over 100 gives 38427 / 255 = 150.
      // Alpha 0 yields exactly the background and 255 exactly the pixel.
      for (int c = 0; c < 3; ++c)
        o[c] = static_cast<uint8_t>((in[c] * a + back[c] * (255 - a) + 127) / 255);
    }
  }
  return out;
}

}  // namespace lmx::host
