/*
 * Encodes pictures as PNG, still or animated, and reads the dimensions from a PNG header.
 * CompressPngImage filters the rows and deflates them without any writer state, so that work can
 * be done apart from the file. PngStreamWriter frames the result as chunks and sends every byte
 * through Put, to either a stream or a vector. A writer goes through Begin, its frames and Finish,
 * and a frame count of 0 means a still picture with exactly one frame. The functions at the end
 * run that sequence for a single picture.
 */
#include "media/png/png_codec.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/output_file.h"
#include "media/png/deflate.h"

namespace lmx::host {

namespace {

// PNG stores its integers with the high byte first, whatever the host's order.
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t GetU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Pixel bytes as PNG stores them: red first.
void ToFileOrder(const uint8_t* in, int32_t width, int32_t bytes, uint8_t* out) {
  if (bytes == 1) {
    std::memcpy(out, in, width);
    return;
  }
  for (int32_t x = 0; x < width; ++x, in += bytes, out += bytes) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    if (bytes == 4) out[3] = in[3];
  }
}

// Predicts a byte from its left (a), upper (b) and upper left (c) neighbours by taking the one
// nearest to a + b - c. For 10, 20 and 12 the estimate is 18, the distances are 8, 2 and 6, and b
// wins. Ties must go to a, then b, then c, because the decoder repeats the same choice to undo the
// filter.
uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Applies filter `type` to `row` against `prior` into out[1..], out[0] = type.
void FilterRow(int type, const uint8_t* row, const uint8_t* prior, size_t n, int bpp,
               uint8_t* out) {
  out[0] = static_cast<uint8_t>(type);
  for (size_t i = 0; i < n; ++i) {
    // Neighbours are the same channel of the pixel to the left, hence the distance of bpp bytes;
    // left of the first pixel they count as zero.
    int a = i >= static_cast<size_t>(bpp) ? row[i - bpp] : 0;
    int b = prior[i];
    int c = i >= static_cast<size_t>(bpp) ? prior[i - bpp] : 0;
    int v = row[i];
    switch (type) {
      case 0:
        break;
      case 1:
        v -= a;
        break;
      case 2:
        v -= b;
        break;
      case 3:
        v -= (a + b) / 2;
        break;
      default:
        v -= Paeth(a, b, c);
        break;
    }
    // The difference is kept modulo 256, which the decoder undoes by adding the same prediction: 5
    // - 10 is stored as 251.
    out[1 + i] = static_cast<uint8_t>(v);
  }
}

// The five filters of one row in one pass, with the score of each (the sum of the filtered
// bytes' signed magnitudes). `cur` and `prv` are preceded by bpp zero bytes, so the first
// pixel needs no test of its own.
void FilterRowAllTypes(const uint8_t* cur, const uint8_t* prv, size_t n, int bpp,
                       uint8_t* const out[5], uint64_t score[5]) {
  uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  uint64_t total[5] = {0, 0, 0, 0, 0};
  // Reads a filtered byte as signed, so 250 counts as 6 and small differences either way score
  // low. A byte scores at most 128, so 4096 of them reach 524288.
  auto mag = [](int v) { return static_cast<uint32_t>(std::abs(static_cast<int8_t>(v))); };
  for (size_t start = 0; start < n; start += 4096) {
    // Partial sums fit 32 bits for 4096 bytes at a time.
    const size_t end = std::min(n, start + 4096);
    for (size_t i = start; i < end; ++i) {
      // Signed, so the first pixel's neighbours are the zero bytes before the row.
      const ptrdiff_t left = static_cast<ptrdiff_t>(i) - bpp;
      const int x = cur[i], a = cur[left], b = prv[i], c = prv[left];
      // The same distances as in Paeth with the estimate a + b - c cancelled out: its distance to
      // a is |b - c|, to b |a - c|, and to c |a + b - 2c|.
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      const int paeth = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      const uint8_t f0 = static_cast<uint8_t>(x), f1 = static_cast<uint8_t>(x - a),
                    f2 = static_cast<uint8_t>(x - b), f3 = static_cast<uint8_t>(x - ((a + b) >> 1)),
                    f4 = static_cast<uint8_t>(x - paeth);
      out[0][i] = f0;
      out[1][i] = f1;
      out[2][i] = f2;
      out[3][i] = f3;
      out[4][i] = f4;
      s0 += mag(f0);
      s1 += mag(f1);
      s2 += mag(f2);
      s3 += mag(f3);
      s4 += mag(f4);
    }
    total[0] += s0;
    total[1] += s1;
    total[2] += s2;
    total[3] += s3;
    total[4] += s4;
    s0 = s1 = s2 = s3 = s4 = 0;
  }
  for (int t = 0; t < 5; ++t) score[t] = total[t];
}

}  // namespace

// Tries the filters one after another, each in a pass of its own, and keeps the row with the
// lowest score. It picks like FilterPngRows: a later type must score strictly lower, so ties stay
// with the lower type number.
std::vector<uint8_t> FilterPngRowsPlain(const Picture& frame) {
  const int bpp = frame.BytesPerPixel();
  const size_t rowBytes = static_cast<size_t>(frame.Stride());
  std::vector<uint8_t> filtered((rowBytes + 1) * static_cast<size_t>(frame.height));
  // The row above the first one counts as zeros, which is what PNG decoders assume.
  std::vector<uint8_t> prior(rowBytes, 0), row(rowBytes), trial(rowBytes + 1);
  for (int32_t y = 0; y < frame.height; ++y) {
    ToFileOrder(frame.Row(y), frame.width, bpp, row.data());
    uint8_t* best = filtered.data() + (rowBytes + 1) * static_cast<size_t>(y);
    uint64_t bestScore = UINT64_MAX;
    for (int type = 0; type < 5; ++type) {
      FilterRow(type, row.data(), prior.data(), rowBytes, bpp, trial.data());
      uint64_t score = 0;
      for (size_t i = 1; i <= rowBytes; ++i) {
        score += static_cast<uint64_t>(std::abs(static_cast<int8_t>(trial[i])));
      }
      if (score < bestScore) {
        bestScore = score;
        std::memcpy(best, trial.data(), rowBytes + 1);
      }
    }
    // The unfiltered row becomes the next prior, since the predictions are made from original
    // bytes and not from filtered ones. The old prior is only storage for the next row to
    // overwrite.
    prior.swap(row);
  }
  return filtered;
}

std::vector<uint8_t> FilterPngRows(const Picture& frame) {
  const int bpp = frame.BytesPerPixel();
  const size_t rowBytes = static_cast<size_t>(frame.Stride());
  std::vector<uint8_t> filtered((rowBytes + 1) * static_cast<size_t>(frame.height));
  // Each row has bpp zero bytes in front, which FilterRowAllTypes reads as the left neighbours of
  // the first pixel. Nothing may write to them, and the pointers below start just behind them.
  std::vector<uint8_t> rowA(rowBytes + bpp, 0), rowB(rowBytes + bpp, 0), trials(5 * rowBytes);
  uint8_t* cur = rowA.data() + bpp;
  uint8_t* prv = rowB.data() + bpp;
  uint8_t* const out[5] = {trials.data(), trials.data() + rowBytes, trials.data() + 2 * rowBytes,
                           trials.data() + 3 * rowBytes, trials.data() + 4 * rowBytes};
  for (int32_t y = 0; y < frame.height; ++y) {
    ToFileOrder(frame.Row(y), frame.width, bpp, cur);
    uint64_t score[5];
    FilterRowAllTypes(cur, prv, rowBytes, bpp, out, score);
    int best = 0;
    for (int t = 1; t < 5; ++t) {
      if (score[t] < score[best]) best = t;
    }
    uint8_t* dst = filtered.data() + (rowBytes + 1) * static_cast<size_t>(y);
    dst[0] = static_cast<uint8_t>(best);
    std::memcpy(dst + 1, out[best], rowBytes);
    // Swapping pointers makes this row the prior of the next without copying; both keep their zero
    // bytes in front.
    std::swap(cur, prv);
  }
  return filtered;
}

bool ReadPngDimensions(const std::string& path, int32_t* width, int32_t* height) {
  // Enough for the signature (8 bytes), the length and type of the first chunk (4 + 4), and the
  // width and height (4 + 4). The rest of the file is not looked at, so success says nothing about
  // the image data.
  uint8_t head[24];
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  const bool read = std::fread(head, 1, sizeof head, file) == sizeof head;
  std::fclose(file);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!read || std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) {
    return false;
  }
  const uint32_t w = GetU32(head + 16), h = GetU32(head + 20);
  // PNG allows sizes from 1 to 2^31 - 1, and that upper bound also keeps the casts to int32_t in
  // range. The outputs are not written on any failure.
  if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return false;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

// Writes the length, type, data and checksum of one chunk. The length counts the data alone, while
// the checksum covers type and data.
bool PngStreamWriter::WriteChunk(const char type[4], const uint8_t* data, size_t size) {
  uint8_t head[8];
  PutU32(head, static_cast<uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  // An empty chunk must skip this call: given a null pointer, zlib's crc32 returns its initial
  // value, and the checksum of the type would be lost.
  if (size) crc = crc32(crc, data, static_cast<uInt>(size));
  uint8_t tail[4];
  PutU32(tail, static_cast<uint32_t>(crc));
  return Put(head, 8) && (size == 0 || Put(data, size)) && Put(tail, 4);
}

bool PngStreamWriter::Put(const uint8_t* data, size_t size) {
  if (memory_) {
    memory_->insert(memory_->end(), data, data + size);
    return true;
  }
  return std::fwrite(data, 1, size, stream_) == size;
}

bool PngStreamWriter::Begin(std::vector<uint8_t>* memory, int32_t width, int32_t height,
                            int32_t bitsPerPixel, uint32_t frameCount, uint16_t delayNumerator,
                            uint16_t delayDenominator) {
  if (!memory) return false;
  // Earlier contents are dropped. The writer keeps the pointer and appends to it, so the vector
  // must outlive the writing up to Finish.
  memory->clear();
  if (!Begin(static_cast<FILE*>(nullptr), width, height, bitsPerPixel, frameCount, delayNumerator,
             delayDenominator, memory)) {
    memory_ = nullptr;
    return false;
  }
  return true;
}

bool PngStreamWriter::Begin(FILE* stream, int32_t width, int32_t height, int32_t bitsPerPixel,
                            uint32_t frameCount, uint16_t delayNumerator,
                            uint16_t delayDenominator) {
  return Begin(stream, width, height, bitsPerPixel, frameCount, delayNumerator, delayDenominator,
               nullptr);
}

bool PngStreamWriter::Begin(FILE* stream, int32_t width, int32_t height, int32_t bitsPerPixel,
                            uint32_t frameCount, uint16_t delayNumerator,
                            uint16_t delayDenominator, std::vector<uint8_t>* memory) {
  if ((!stream && !memory) || width <= 0 || height <= 0 ||
      (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
    return false;
  }
  stream_ = stream;
  memory_ = memory;
  begun_ = true;
  width_ = width;
  height_ = height;
  bitsPerPixel_ = bitsPerPixel;
  frameCount_ = frameCount;
  framesWritten_ = 0;
  sequence_ = 0;
  delayNumerator_ = delayNumerator;
  delayDenominator_ = delayDenominator;
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!Put(kSignature, 8)) return false;
  uint8_t ihdr[13];
  PutU32(ihdr, static_cast<uint32_t>(width));
  PutU32(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = 8;
  // The colour type: 0 for grey, 2 for red, green, blue, and 6 with alpha added. The three zeros
  // after it are the standard compression and filter methods and no interlacing.
  ihdr[9] = bitsPerPixel == 8 ? 0 : bitsPerPixel == 24 ? 2 : 6;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  if (!WriteChunk("IHDR", ihdr, sizeof ihdr)) return false;
  // An animation announces its frame count before any image data, so the count has to be known at
  // Begin. A count of 1 still makes an animated file; only 0 leaves out the animation chunks.
  if (frameCount_ > 0) {
    uint8_t actl[8];
    PutU32(actl, frameCount_);
    PutU32(actl + 4, 0);  // loop forever
    if (!WriteChunk("acTL", actl, sizeof actl)) return false;
  }
  return true;
}

bool CompressPngImage(const Picture& frame, std::vector<uint8_t>* out) {
  const int bpp = frame.BytesPerPixel();
  if (frame.Empty() || (bpp != 1 && bpp != 3 && bpp != 4)) return false;
  // The filtered rows of the whole image, then one zlib stream over them.
  const std::vector<uint8_t> filtered = FilterPngRows(frame);
  return ZlibCompress(filtered.data(), filtered.size(), out);
}

bool PngStreamWriter::AddFrame(const Picture& frame) {
  // Compressed data no longer tells its size or depth, so they are compared with the header here.
  // Callers of AddCompressedFrame must see to that match themselves.
  if (!begun_ || frame.width != width_ || frame.height != height_ ||
      frame.bitsPerPixel != bitsPerPixel_) {
    return false;
  }
  std::vector<uint8_t> data;
  if (!CompressPngImage(frame, &data)) return false;
  return AddCompressedFrame(data, delayNumerator_, delayDenominator_);
}

bool PngStreamWriter::AddCompressedFrame(const std::vector<uint8_t>& data, uint16_t delayNumerator,
                                         uint16_t delayDenominator) {
  if (!begun_ || data.empty()) return false;
  // A still picture takes one frame and an animation no more than it announced; a surplus frame is
  // refused before anything is written.
  if (frameCount_ == 0 ? framesWritten_ >= 1 : framesWritten_ >= frameCount_) return false;
  if (frameCount_ > 0) {
    uint8_t fctl[26];
    // Both fcTL and fdAT draw from this one counter, in file order. Three frames give fcTL 0,
    // IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
    PutU32(fctl, sequence_++);
    PutU32(fctl + 4, static_cast<uint32_t>(width_));
    PutU32(fctl + 8, static_cast<uint32_t>(height_));
    PutU32(fctl + 12, 0);
    PutU32(fctl + 16, 0);
    PutU16(fctl + 20, delayNumerator);
    PutU16(fctl + 22, delayDenominator);
    fctl[24] = 0;  // dispose: none
    fctl[25] = 0;  // blend: source, every frame replaces the whole canvas, alpha included
    if (!WriteChunk("fcTL", fctl, sizeof fctl)) return false;
  }
  bool ok;
  // The first frame goes into IDAT, so a reader that ignores animation shows it as a still
  // picture. Later frames use fdAT, whose data starts with the four-byte sequence number.
  if (framesWritten_ == 0) {
    ok = WriteChunk("IDAT", data.data(), data.size());
  } else {
    std::vector<uint8_t> fdat(data.size() + 4);
    PutU32(fdat.data(), sequence_++);
    std::memcpy(fdat.data() + 4, data.data(), data.size());
    ok = WriteChunk("fdAT", fdat.data(), fdat.size());
  }
  if (ok) ++framesWritten_;
  return ok;
}

bool PngStreamWriter::Finish() {
  if (!begun_) return false;
  const uint32_t wanted = frameCount_ == 0 ? 1 : frameCount_;
  // With too few frames the closing chunk is not written and the result is false. The writer lets
  // go of its target either way without closing the stream, and needs a new Begin before further
  // use.
  bool ok = framesWritten_ == wanted && WriteChunk("IEND", nullptr, 0);
  stream_ = nullptr;
  memory_ = nullptr;
  begun_ = false;
  return ok;
}

bool WritePngStream(FILE* stream, const Picture& picture) {
  PngStreamWriter writer;
  // Frame count 0 selects a still picture, so the delay of 1 / 1 is never written.
  return writer.Begin(stream, picture.width, picture.height, picture.bitsPerPixel, 0, 1, 1) &&
         writer.AddFrame(picture) && writer.Finish();
}

bool EncodePng(const Picture& picture, std::vector<uint8_t>* bytes) {
  PngStreamWriter writer;
  // Passing a vector selects the overload that writes to memory.
  return writer.Begin(bytes, picture.width, picture.height, picture.bitsPerPixel, 0, 1, 1) &&
         writer.AddFrame(picture) && writer.Finish();
}

bool WritePngFile(const std::string& path, const Picture& picture, std::string* error,
                  const OutputRules& rules) {
  OutputFile file;
  if (!file.Open(path, rules, error)) return false;
  // Commit is reached only once the whole picture, closing chunk included, has been written.
  if (!WritePngStream(file.stream(), picture)) {
    *error = "cannot write " + path;
    return false;
  }
  return file.Commit(error);
}

}  // namespace lmx::host
