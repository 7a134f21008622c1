// Reading PNG files with libpng.
#include <png.h>

#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/memory_budget.h"
#include "media/png/png_codec.h"

namespace lmx::host {

namespace {

constexpr png_alloc_size_t kMaxAncillaryChunk = png_alloc_size_t{8} << 20;
constexpr uint64_t kDeflateMaxRatio = 1032;

struct ReadState {
  std::string message;
  png_alloc_size_t refused = 0;  // the size of a block refused by BoundedMalloc
  bool overBudget = false;       // a readable picture the memory limit refuses
};

// libpng allocates a chunk whole as soon as its header declares a length (this version only
// warns when the length exceeds the chunk limit), so every block it asks for is bounded here.
// Nothing libpng legitimately needs comes near: rows are at most 16384 x 8 bytes and the
// pixels go into the host's picture.
png_voidp BoundedMalloc(png_structp png, png_alloc_size_t size) {
  if (size > kMaxAncillaryChunk) {
    static_cast<ReadState*>(png_get_mem_ptr(png))->refused = size;
    return nullptr;
  }
  return std::malloc(size);
}

void BoundedFree(png_structp, png_voidp block) { std::free(block); }

void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  state->message = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool ReadPngFile(const std::string& path, Picture* picture, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t signature[8] = {};
  if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    std::fclose(file);
    *error = path + " is not a PNG file";
    return false;
  }
  ReadState state;
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state, OnPngError,
                                             OnPngWarning, &state, BoundedMalloc, BoundedFree);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::fclose(file);
    *error = "out of memory reading " + path;
    return false;
  }
  // Heap objects, so that the longjmp of a read error skips no destructor.
  Picture* result = new Picture();
  // Changed after setjmp, so volatile to survive the longjmp.
  png_bytep* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    std::free(static_cast<void*>(rows));
    delete result;
    if (state.refused) {
      state.message = "it declares a chunk of " + std::to_string(state.refused) +
                      " bytes, more than the 8 MB allowed";
    }
    *error = state.overBudget ? path + ": " + state.message
                              : path + " is not a readable PNG file (" + state.message + ")";
    return false;
  }
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  // Pictures may be large but not absurd: 2^14 on a side keeps every size in int32.
  png_set_user_limits(png, 16384, 16384);
  // An ancillary chunk (text, profile, unknown) is allocated whole, and compressed ones are
  // inflated whole: bound both before a declared length costs memory, and bound their number.
  png_set_chunk_malloc_max(png, kMaxAncillaryChunk);
  png_set_chunk_cache_max(png, 128);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
  // Deflate packs at most 1032 bytes into one, so a file of N bytes cannot hold more pixel
  // data than that; a larger declared size is refused before the picture is allocated.
  struct stat fileInfo;
  if (fstat(fileno(file), &fileInfo) == 0 && S_ISREG(fileInfo.st_mode)) {
    const uint64_t rowBytes =
        (uint64_t{width} * png_get_channels(png, info) * static_cast<uint64_t>(depth) + 7) / 8;
    const uint64_t pixelBytes = rowBytes * height;
    const uint64_t fileBytes = static_cast<uint64_t>(fileInfo.st_size);
    if (pixelBytes > fileBytes * kDeflateMaxRatio + kDeflateMaxRatio) {
      state.message = "it declares " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels, more than its " + std::to_string(fileBytes) + " bytes can hold";
      png_longjmp(png, 1);
    }
  }
  // No object with a destructor may live across png_longjmp: the message goes into the state.
  if (!CheckMemoryNeed("a picture", width, height, kPictureBytesPerPixel, &state.message)) {
    state.overBudget = true;
    png_longjmp(png, 1);
  }
  if (depth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA ||
      (colorType == PNG_COLOR_TYPE_GRAY && png_get_valid(png, info, PNG_INFO_tRNS))) {
    png_set_gray_to_rgb(png);
  }
  png_set_bgr(png);
  if (png_set_interlace_handling(png) < 0) png_error(png, "bad interlace");
  png_read_update_info(png, info);
  int channels = png_get_channels(png, info);
  if (png_get_bit_depth(png, info) != 8 || (channels != 1 && channels != 3 && channels != 4)) {
    png_error(png, "unsupported pixel layout");
  }
  *result = Picture(static_cast<int32_t>(width), static_cast<int32_t>(height), channels * 8);
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (height ? height : 1)));
  if (!rows) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = result->Row(static_cast<int32_t>(y));
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  std::free(static_cast<void*>(rows));
  *picture = std::move(*result);
  delete result;
  return true;
}

}  // namespace lmx::host
