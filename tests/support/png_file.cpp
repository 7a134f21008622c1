/*
 * Reads and writes PNG files through libpng's simplified API, which converts pixels to the layout
 * named in the format field. Reading narrows each file to grey, RGB or RGBA, and writing picks the
 * same three layouts from the channel count.
 */
#include "tests/support/png_file.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lmx::testing {

namespace {
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
}  // namespace

bool ReadPng(const std::string& path, PngImage* image) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  bool hasAlpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // A palette picture counts as colour, so it is expanded rather than returned as indices.
  bool hasColor =
      (img.format & PNG_FORMAT_FLAG_COLOR) != 0 || (img.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  if (hasAlpha) {
    img.format = PNG_FORMAT_RGBA;
    image->channels = 4;
  } else if (hasColor) {
    img.format = PNG_FORMAT_RGB;
    image->channels = 3;
  } else {
    img.format = PNG_FORMAT_GRAY;
    image->channels = 1;
  }
  image->width = static_cast<int>(img.width);
  image->height = static_cast<int>(img.height);
  // The size follows from the format, so it can only be computed after the choice above. The row
  // stride of 0 below means tightly packed rows, as PngImage::Row expects.
  image->pixels.assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, image->pixels.data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  return true;
}

bool WritePng(const std::string& path, const PngImage& image) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(image.width);
  img.height = static_cast<png_uint_32>(image.height);
  // Any channel count other than 3 or 4 is written as grey.
  img.format = image.channels == 4   ? PNG_FORMAT_RGBA
               : image.channels == 3 ? PNG_FORMAT_RGB
                                     : PNG_FORMAT_GRAY;
  return png_image_write_to_file(&img, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

std::string TestDataDir() {
  // The environment variable wins over the path compiled in.
  const char* dir = std::getenv("LMX_TEST_DATA");
  return dir ? dir : LMX_DEFAULT_TEST_DATA;
}

}  // namespace lmx::testing
