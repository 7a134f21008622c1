#include "imaging/filters.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "imaging/filters_internal.h"
#include "imaging/parallel.h"
#include "imaging/report_sites.h"
#include "imaging/scratch.h"

namespace lmx {

namespace {

bool HasPlane(const ImageBuffer& image) {
  return image.bitsPerPixel == 8 || image.bitsPerPixel == 32;
}

// The plane byte of pixel (0, y).
inline uint8_t* PlaneRow(const ImageBuffer& image, int32_t y) {
  return RowAt(image, y) + PlaneOffset(image);
}

// A scratch block of count * each bytes; a size that cannot be represented fails like an
// exhausted heap, without reaching the allocator.
HeapBlock AllocateScratch(uint64_t count, uint64_t each) {
  constexpr uint64_t kLimit = static_cast<uint64_t>(PTRDIFF_MAX);
  if (each != 0 && count > kLimit / each) return HeapBlock();
  return HeapBlock(static_cast<SIZE_T>(count * each));
}

// ---- BoxBlurMask ----

// A window that covers the whole plane from every pixel: every output is the plane's total
// over the window's area.
template <int B>
void BlurWholePlane(const ImageBuffer& s, const ImageBuffer& d, uint64_t area,
                    ProgressMeter* meter) {
  const int32_t width = s.width;
  const int32_t height = s.height;
  uint64_t total = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = PlaneRow(s, y);
    for (int32_t x = 0; x < width; ++x) total += row[static_cast<ptrdiff_t>(x) * B];
  }
  uint8_t value = static_cast<uint8_t>(total / area);
  LineProgress progress(meter, height);
  for (int32_t y = 0; y < height; ++y) {
    progress.BeforeLine(y);
    uint8_t* row = PlaneRow(d, y);
    for (int32_t x = 0; x < width; ++x) row[static_cast<ptrdiff_t>(x) * B] = value;
  }
}

struct SlowDivider {
  uint64_t divisor;
  uint64_t operator()(int64_t n) const { return static_cast<uint64_t>(n) / divisor; }
};

// How a blur runs its rows: the window's area, and whether the vector rows may take them.
struct BlurRowKind {
  uint32_t area;
  bool vectors;
};

// Ring lines hold the plane bytes of one row at positions r .. r + width - 1; the other
// positions, and the column sums there, stay zero, which is the zero outside the image.
// Rows [y0, y1) from a zeroed ring and zeroed sums: the sums are exact, so a band gives the
// rows the whole plane would. `progress`, when set, is told before each row.
template <int B, typename Sum, typename Divide>
void BlurRows(const ImageBuffer& s, const ImageBuffer& d, int32_t r, int32_t y0, int32_t y1,
              uint8_t** lines, int32_t* columns, Divide divide, BlurRowKind kind,
              LineProgress* progress) {
  const int32_t w = s.width;
  const int32_t h = s.height;
  const int32_t k = 2 * r + 1;

  auto loadLine = [&](uint8_t* line, int32_t row) {
    int32_t* sums = columns + r;
    uint8_t* values = line + r;
    if (row < h) {
      const uint8_t* src = PlaneRow(s, row);
      for (int32_t x = 0; x < w; ++x) {
        int32_t v = src[static_cast<ptrdiff_t>(x) * B];
        sums[x] += v - values[x];
        values[x] = static_cast<uint8_t>(v);
      }
    } else {
      for (int32_t x = 0; x < w; ++x) {
        sums[x] -= values[x];
        values[x] = 0;
      }
    }
  };

  // Line i holds row y0 - r + i; rows above the image stay zero.
  for (int32_t i = 0; i < 2 * r; ++i) {
    const int64_t row = static_cast<int64_t>(y0) - r + i;
    if (row >= 0) loadLine(lines[i], static_cast<int32_t>(row));
  }

  // Line i is lines[(head + i) % k]. The buffer that takes the next row is the one of the
  // old line 0, so taking it in and dropping the old row is one pass.
  int32_t head = 0;
  for (int32_t y = y0; y < y1; ++y) {
    if (progress) progress->BeforeLine(y);
    int32_t newest = head + 2 * r;
    if (newest >= k) newest -= k;
    loadLine(lines[newest], y + r);
    head = head + 1 == k ? 0 : head + 1;

    if (kind.vectors) {
      detail::BlurRowFast(columns, k, kind.area, PlaneRow(d, y), w);
      continue;
    }
    Sum sum = 0;
    for (int32_t i = 0; i < k; ++i) sum += columns[i];
    uint8_t* out = PlaneRow(d, y);
    out[0] = static_cast<uint8_t>(divide(sum));
    for (int32_t x = 1; x < w; ++x) {
      sum += columns[x + 2 * r] - columns[x - 1];
      out[static_cast<ptrdiff_t>(x) * B] = static_cast<uint8_t>(divide(sum));
    }
  }
}

// Bands of rows on the workers, each with its own ring (slot t owns lines t * k .. and
// sums t * lineLength ..); one thread runs the plane as one band.
template <int B, typename Sum, typename Divide>
void BlurBands(const ImageBuffer& s, const ImageBuffer& d, int32_t r, int32_t slots, uint8_t* ring,
               uint8_t** lines, int32_t* columns, uint64_t lineLength, Divide divide,
               BlurRowKind kind, ProgressMeter* meter) {
  const int32_t h = s.height;
  const uint64_t k = 2 * static_cast<uint64_t>(r) + 1;
  LineProgress progress(meter, h);
  if (slots == 1) {
    BlurRows<B, Sum>(s, d, r, 0, h, lines, columns, divide, kind, &progress);
    return;
  }
  for (int32_t y = 0; y < h; ++y) progress.BeforeLine(y);
  // A band reads 2r rows before its first output: bands of at least 8r rows keep that small.
  int64_t chunk = (h + 2 * static_cast<int64_t>(slots) - 1) / (2 * static_cast<int64_t>(slots));
  chunk = std::max<int64_t>(chunk, std::max<int64_t>(16, 8 * static_cast<int64_t>(r)));
  ParallelChunks(h, chunk, slots, [&](int64_t y0, int64_t y1, int32_t slot) {
    uint8_t** own = lines + static_cast<uint64_t>(slot) * k;
    int32_t* sums = columns + static_cast<uint64_t>(slot) * lineLength;
    std::memset(ring + static_cast<uint64_t>(slot) * k * lineLength, 0,
                static_cast<size_t>(k * lineLength));
    std::memset(sums, 0, static_cast<size_t>(lineLength * sizeof(int32_t)));
    BlurRows<B, Sum>(s, d, r, static_cast<int32_t>(y0), static_cast<int32_t>(y1), own, sums, divide,
                     kind, nullptr);
  });
}

template <int B>
HRESULT BlurPlane(const ImageBuffer& s, const ImageBuffer& d, int64_t r, bool vectors,
                  ProgressMeter* meter) {
  if (s.width == 0 || s.height == 0) return S_OK;
  const uint64_t k = 2 * static_cast<uint64_t>(r) + 1;
  const uint64_t area = k * k;
  if (r >= std::max(s.width, s.height)) {
    BlurWholePlane<B>(s, d, area, meter);
    return S_OK;
  }

  const int32_t radius = static_cast<int32_t>(r);
  const uint64_t lineLength = static_cast<uint64_t>(s.width) + k;
  // One ring per thread, in the same three blocks whatever the thread count; wide windows,
  // which the pipelines never ask for, keep one ring so that their scratch stays as it was.
  const int32_t slots = s.height >= 32 && r <= 32 ? ThreadCount() : 1;
  HeapBlock ring = AllocateScratch(k * slots, lineLength);
  if (!ring) {
    ReportOutOfMemory(site::kBlurLineRing);
    return E_OUTOFMEMORY;
  }
  HeapBlock table = AllocateScratch(k * slots, sizeof(uint8_t*));
  if (!table) {
    ReportOutOfMemory(site::kBlurLineTable);
    return E_OUTOFMEMORY;
  }
  HeapBlock sums = AllocateScratch(lineLength * slots, sizeof(int32_t));
  if (!sums) {
    ReportOutOfMemory(site::kBlurColumnSums);
    return E_OUTOFMEMORY;
  }
  std::memset(ring.get(), 0, static_cast<size_t>(k * lineLength));
  std::memset(sums.get(), 0, static_cast<size_t>(lineLength * sizeof(int32_t)));
  uint8_t** lines = table.as<uint8_t*>();
  for (uint64_t i = 0; i < k * slots; ++i) lines[i] = ring.get() + i * lineLength;

  // The vector rows write a contiguous plane; every sum of theirs stays below 255 * 255^2.
  const BlurRowKind kind{static_cast<uint32_t>(area),
                         vectors && B == 1 && k <= detail::kMaxVectorBlurWindow};
  if (area <= detail::WindowDivider::kMaxFastDivisor) {
    BlurBands<B, int32_t>(s, d, radius, slots, ring.get(), lines, sums.as<int32_t>(), lineLength,
                          detail::WindowDivider(static_cast<uint32_t>(area)), kind, meter);
  } else {
    BlurBands<B, int64_t>(s, d, radius, slots, ring.get(), lines, sums.as<int32_t>(), lineLength,
                          SlowDivider{area}, BlurRowKind{0, false}, meter);
  }
  return S_OK;
}

// ---- ErodeMask ----

HRESULT CheckErodeImages(const ImageBuffer* source, const ImageBuffer* destination) {
  if (!source || !destination) return E_POINTER;
  const ImageBuffer& s = *source;
  const ImageBuffer& d = *destination;
  if (!HasPlane(s)) return E_FAIL;
  // The destination must be the source's shape: it is written over the source's extent.
  if (d.bitsPerPixel != s.bitsPerPixel || d.width != s.width || d.height != s.height) {
    return E_FAIL;
  }
  if (!IsAddressable(s) || !IsAddressable(d)) return E_INVALIDARG;
  return S_OK;
}

// A window of one pixel: the whole image, colour bytes included. One block when both images
// are laid out alike, else row by row. The block ends at the last pixel, so the spare bytes
// after the last row, which the image need not own, are not touched.
void CopyWholeImage(const ImageBuffer& s, const ImageBuffer& d) {
  if (s.width == 0 || s.height == 0) return;
  const size_t rowBytes = static_cast<size_t>(s.width) * BytesPerPixel(s);
  if (s.stride == d.stride) {
    const ptrdiff_t last = static_cast<ptrdiff_t>(s.height - 1) * s.stride;
    const ptrdiff_t low = std::min<ptrdiff_t>(last, 0);
    const size_t extent = static_cast<size_t>(last < 0 ? -last : last) + rowBytes;
    std::memmove(d.bits + low, s.bits + low, extent);
    return;
  }
  for (int32_t y = 0; y < s.height; ++y) std::memmove(RowAt(d, y), RowAt(s, y), rowBytes);
}

struct ErodeShape {
  int32_t half;  // h: the window starts h rows above and h columns left of its pixel
  int32_t size;  // n
};

// Half-windows beyond max(width, height) - 1 cover the whole plane from every pixel as well.
ErodeShape ClampWindow(const ImageBuffer& s, int32_t size) {
  int32_t half = size / 2;
  int32_t limit = std::max(s.width, s.height) - 1;
  if (half > limit) return ErodeShape{limit, 2 * limit + 1};
  return ErodeShape{half, size};
}

template <int B>
void ErodeDirectRows(const ImageBuffer& s, const ImageBuffer& d, ErodeShape window, uint8_t* line,
                     ProgressMeter* meter) {
  const int32_t w = s.width;
  const int32_t h = s.height;
  const int32_t half = window.half;
  const int32_t n = window.size;
  const size_t lineBytes = static_cast<size_t>(w) + 2 * static_cast<size_t>(half);
  LineProgress progress(meter, h);
  for (int32_t y = 0; y < h; ++y) {
    progress.BeforeLine(y);
    std::memset(line, 255, lineBytes);
    uint8_t* minima = line + half;
    const int32_t first = std::max(y - half, 0);
    const int32_t end =
        static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(y) - half + n, h));
    for (int32_t row = first; row < end; ++row) {
      const uint8_t* src = PlaneRow(s, row);
      for (int32_t c = 0; c < w; ++c) {
        minima[c] = std::min(minima[c], src[static_cast<ptrdiff_t>(c) * B]);
      }
    }
    uint8_t* out = PlaneRow(d, y);
    for (int32_t x = 0; x < w; ++x) {
      uint8_t m = line[x];
      for (int32_t i = 1; i < n; ++i) m = std::min(m, line[x + i]);
      out[static_cast<ptrdiff_t>(x) * B] = m;
    }
  }
}

// Window minima of a padded sequence: out[x] = min(padded[x .. x + n - 1]), x < count.
// Small windows double the span of running minima (vectorisable passes, at most five for
// n <= 32); larger ones use blocks of n, where `prefix` restarts at every block start,
// `suffix` at every block end, and the window is min(suffix[x], prefix[x + n - 1]).
constexpr int32_t kDoublingWindowLimit = 32;

void WindowMinimaOfLine(const uint8_t* padded, size_t paddedLength, int32_t n, uint8_t* prefix,
                        uint8_t* suffix, uint8_t* out, int32_t count, ptrdiff_t outStep) {
  if (n <= kDoublingWindowLimit) {
    // spans[p] = min(padded[p .. p + span - 1]), valid for p + span <= paddedLength.
    const uint8_t* spans = padded;
    uint8_t* next = prefix;
    size_t span = 1;
    while (2 * span <= static_cast<size_t>(n)) {
      const size_t valid = paddedLength - 2 * span + 1;
      detail::MinRowFast(spans, spans + span, next, valid);
      spans = next;
      next = next == prefix ? suffix : prefix;
      span *= 2;
    }
    const size_t rest = static_cast<size_t>(n) - span;
    if (outStep == 1) {
      detail::MinRowFast(spans, spans + rest, out, static_cast<size_t>(count));
      return;
    }
    for (int32_t x = 0; x < count; ++x) out[x * outStep] = std::min(spans[x], spans[x + rest]);
    return;
  }
  for (size_t block = 0; block < paddedLength; block += n) {
    uint8_t m = 255;
    for (int32_t i = 0; i < n; ++i) prefix[block + i] = m = std::min(m, padded[block + i]);
    m = 255;
    for (int32_t i = n - 1; i >= 0; --i) suffix[block + i] = m = std::min(m, padded[block + i]);
  }
  for (int32_t x = 0; x < count; ++x) {
    out[x * outStep] = std::min(suffix[x], prefix[x + n - 1]);
  }
}

template <int B>
void LoadPlane(const uint8_t* src, uint8_t* dst, int32_t w) {
  if constexpr (B == 1) {
    std::memcpy(dst, src, static_cast<size_t>(w));
  } else {
    for (int32_t x = 0; x < w; ++x) dst[x] = src[static_cast<ptrdiff_t>(x) * B];
  }
}

template <int B>
void MinPlane(const uint8_t* src, const uint8_t* other, uint8_t* dst, int32_t w) {
  if constexpr (B == 1) {
    detail::MinRowFast(src, other, dst, static_cast<size_t>(w));
  } else {
    for (int32_t x = 0; x < w; ++x) dst[x] = std::min(src[static_cast<ptrdiff_t>(x) * B], other[x]);
  }
}

// Vertical minima by blocks of n padded rows (padded row q is image row q - h, 255 outside):
// at a block start the block's suffix minima are built, and the running prefix of the next
// block grows by one row per output row. Then the same along the row.
// Rows [y0, y1), y0 a multiple of n: every block starts afresh, so bands of whole blocks give
// the rows the whole plane would.
template <int B>
void ErodeFastRows(const ImageBuffer& s, const ImageBuffer& d, ErodeShape window, uint8_t* scratch,
                   size_t paddedLength, int32_t y0, int32_t y1, LineProgress* progress) {
  const int32_t w = s.width;
  const int32_t h = s.height;
  const int32_t half = window.half;
  const int32_t n = window.size;
  const size_t width = static_cast<size_t>(w);
  uint8_t* suffixRows = scratch;  // n rows of w
  uint8_t* prefixRow = suffixRows + static_cast<size_t>(n) * width;
  uint8_t* column = prefixRow + width;  // padded line
  uint8_t* prefix = column + paddedLength;
  uint8_t* suffix = prefix + paddedLength;
  std::memset(column, 255, paddedLength);

  auto imageRow = [&](int64_t padded) -> const uint8_t* {
    int64_t row = padded - half;
    return row >= 0 && row < h ? PlaneRow(s, static_cast<int32_t>(row)) : nullptr;
  };

  // Small windows of 8-bit planes: every row of the window and every column of the line in
  // one vector pass each, fewer loads and stores than the running minima.
  if (B == 1 && n <= detail::kMaxDirectVectorErodeWindow) {
    const uint8_t* rows[detail::kMaxDirectVectorErodeWindow];
    uint8_t* vertical = column + half;
    for (int32_t y = y0; y < y1; ++y) {
      if (progress) progress->BeforeLine(y);
      int32_t count = 0;
      for (int64_t q = y; q < static_cast<int64_t>(y) + n; ++q) {
        if (const uint8_t* src = imageRow(q)) rows[count++] = src;
      }
      detail::MinOfRowsFast(rows, count, vertical, width);
      detail::WindowMinRowFast(column, n, PlaneRow(d, y), width);
    }
    return;
  }

  for (int32_t y = y0; y < y1; ++y) {
    if (progress) progress->BeforeLine(y);
    const int32_t j = y % n;
    const int64_t blockStart = static_cast<int64_t>(y) - j;
    uint8_t* vertical = column + half;
    if (j == 0) {
      uint8_t* below = nullptr;
      for (int32_t i = n - 1; i >= 0; --i) {
        uint8_t* rowMinima = suffixRows + static_cast<size_t>(i) * width;
        const uint8_t* src = imageRow(blockStart + i);
        if (below == nullptr) {
          if (src)
            LoadPlane<B>(src, rowMinima, w);
          else
            std::memset(rowMinima, 255, width);
        } else if (src) {
          MinPlane<B>(src, below, rowMinima, w);
        } else {
          std::memcpy(rowMinima, below, width);
        }
        below = rowMinima;
      }
      std::memcpy(vertical, suffixRows, width);
      std::memset(prefixRow, 255, width);
    } else {
      const uint8_t* src = imageRow(blockStart + n + j - 1);
      if (src) MinPlane<B>(src, prefixRow, prefixRow, w);
      const uint8_t* rowMinima = suffixRows + static_cast<size_t>(j) * width;
      detail::MinRowFast(rowMinima, prefixRow, vertical, width);
    }
    WindowMinimaOfLine(column, paddedLength, n, prefix, suffix, PlaneRow(d, y), w, B);
  }
}

enum class ErodeMethod { kDirect, kFast };

template <int B>
HRESULT ErodePlane(const ImageBuffer& s, const ImageBuffer& d, ErodeShape window,
                   ErodeMethod method, ProgressMeter* meter) {
  const ReportSite& failure = B == 1 ? site::kErodeScratch8 : site::kErodeScratch32;
  const uint64_t width = static_cast<uint64_t>(s.width);
  const uint64_t n = static_cast<uint64_t>(window.size);
  if (method == ErodeMethod::kDirect) {
    HeapBlock line = AllocateScratch(width + 2 * static_cast<uint64_t>(window.half), 1);
    if (!line) {
      ReportOutOfMemory(failure);
      return E_OUTOFMEMORY;
    }
    ErodeDirectRows<B>(s, d, window, line.get(), meter);
    return S_OK;
  }
  // Padded line: the window of the last pixel ends at w + n - 2; whole blocks of n.
  const uint64_t padded = (width + n - 1 + n - 1) / n * n;
  // Scratch for each thread in one block; wide windows, which the pipelines never ask for,
  // keep the scratch of one.
  const int32_t slots = n <= 33 && s.height >= 2 * static_cast<int64_t>(n) ? ThreadCount() : 1;
  const uint64_t each = (n + 1) * width + 3 * padded;
  HeapBlock scratch;
  if (n < (1ull << 31) && width < (1ull << 31)) {
    scratch = AllocateScratch(each * slots, 1);
  }
  if (!scratch) {
    ReportOutOfMemory(failure);
    return E_OUTOFMEMORY;
  }
  const int32_t h = s.height;
  LineProgress progress(meter, h);
  if (slots == 1) {
    ErodeFastRows<B>(s, d, window, scratch.get(), static_cast<size_t>(padded), 0, h, &progress);
    return S_OK;
  }
  for (int32_t y = 0; y < h; ++y) progress.BeforeLine(y);
  // Bands of whole blocks of n rows.
  const int64_t blocks = (h + static_cast<int64_t>(n) - 1) / static_cast<int64_t>(n);
  const int64_t perChunk = std::max<int64_t>(1, blocks / (4 * static_cast<int64_t>(slots)));
  ParallelChunks(blocks, perChunk, slots, [&](int64_t b0, int64_t b1, int32_t slot) {
    const int64_t y0 = b0 * static_cast<int64_t>(n);
    const int64_t y1 = std::min<int64_t>(b1 * static_cast<int64_t>(n), h);
    ErodeFastRows<B>(s, d, window, scratch.get() + each * static_cast<uint64_t>(slot),
                     static_cast<size_t>(padded), static_cast<int32_t>(y0),
                     static_cast<int32_t>(y1), nullptr);
  });
  return S_OK;
}

HRESULT Erode(const ImageBuffer* source, const ImageBuffer* destination, int32_t size,
              ErodeMethod method, ProgressMeter* meter) {
  HRESULT hr = CheckErodeImages(source, destination);
  if (FAILED(hr)) return hr;
  const ImageBuffer& s = *source;
  const ImageBuffer& d = *destination;
  if (size <= 1) {
    CopyWholeImage(s, d);
    return S_OK;
  }
  if (s.width == 0 || s.height == 0) return S_OK;
  ErodeShape window = ClampWindow(s, size);
  return s.bitsPerPixel == 8 ? ErodePlane<1>(s, d, window, method, meter)
                             : ErodePlane<4>(s, d, window, method, meter);
}

// ---- StretchMaskLevels ----

void BuildStretchTable(int32_t lo, int32_t hi, int32_t amount, uint8_t table[256]) {
  const int32_t mid = (lo + hi) / 2;
  // Amounts outside 0..10 are not used; the target range is kept inside 0..255.
  const int64_t s = amount;
  const int32_t low = static_cast<int32_t>(std::clamp<int64_t>(((10 - s) * lo) / 10, 0, 255));
  const int32_t high =
      static_cast<int32_t>(std::clamp<int64_t>(((10 - s) * hi + 255 * s) / 10, 0, 255));

  table[0] = 0;
  for (int32_t i = 1; i <= lo; ++i) table[i] = static_cast<uint8_t>(low);
  for (int32_t i = hi; i <= 255; ++i) table[i] = static_cast<uint8_t>(high);
  if (hi - lo < 2) return;

  // The order of every operation fixes the last bit; many entries land on .5 exactly.
  const double A = -1.0 / (2 * (hi - mid) * (hi - lo) * (mid - lo));
  const double B = -3 * A * mid;
  const double C = 1.0 / (2 * (mid - lo)) - A * (lo * lo - 2 * mid * (mid + lo));
  const double D = -lo * (A * lo * lo + B * lo + C);
  for (int32_t i = lo + 1; i < hi; ++i) {
    double c = A * i * i * i + B * i * i + C * i + D;
    c = std::clamp(c, 0.0, 1.0);
    table[i] = static_cast<uint8_t>(static_cast<int32_t>(low + (high - low) * c + 0.5));
  }
}

template <int IB, int MB>
bool FindSelectedLevels(const ImageBuffer& image, const ImageBuffer& mask, int32_t* lo,
                        int32_t* hi) {
  // Minimum, maximum and "or" do not care in which order the rows come.
  std::atomic<uint32_t> leastAll{255}, mostAll{0}, anyAll{0};
  const int32_t width = image.width;
  const int32_t height = image.height;
  ParallelRows(height, [&](int64_t y0, int64_t y1) {
    const int32_t w = width;  // a local: byte stores cannot alias it
    uint8_t least = 255;
    uint8_t most = 0;
    uint8_t any = 0;
    for (int32_t y = static_cast<int32_t>(y0); y < y1; ++y) {
      const uint8_t* v = PlaneRow(image, y);
      const uint8_t* m = PlaneRow(mask, y);
      for (int32_t x = 0; x < w; ++x) {
        // Branch-free so that the scan vectorises: 0xFF where selected, 0 elsewhere.
        const uint8_t value = v[static_cast<ptrdiff_t>(x) * IB];
        const uint8_t selected = m[static_cast<ptrdiff_t>(x) * MB];
        const uint8_t bits = static_cast<uint8_t>(-static_cast<int>(selected != 0));
        least = std::min<uint8_t>(least, static_cast<uint8_t>(value | ~bits));
        most = std::max<uint8_t>(most, static_cast<uint8_t>(value & bits));
        any |= selected;
      }
    }
    uint32_t seen = leastAll.load();
    while (least < seen && !leastAll.compare_exchange_weak(seen, least)) {
    }
    seen = mostAll.load();
    while (most > seen && !mostAll.compare_exchange_weak(seen, most)) {
    }
    anyAll.fetch_or(any);
  });
  *lo = static_cast<int32_t>(leastAll.load());
  *hi = static_cast<int32_t>(mostAll.load());
  return anyAll.load() != 0;
}

template <int IB, int MB>
void ApplyStretch(const ImageBuffer& image, const ImageBuffer& mask, const uint8_t table[256],
                  bool vectors) {
  const int32_t width = image.width;
  const int32_t height = image.height;
  ParallelRows(height, [&](int64_t y0, int64_t y1) {
    const int32_t w = width;  // locals: byte stores cannot alias them
    const uint8_t* const levels = table;
    for (int32_t y = static_cast<int32_t>(y0); y < y1; ++y) {
      uint8_t* v = PlaneRow(image, y);
      const uint8_t* m = PlaneRow(mask, y);
      if (IB == 1 && MB == 1 && vectors) {
        detail::StretchRowFast(v, m, w, levels);
        continue;
      }
      for (int32_t x = 0; x < w; ++x) {
        uint8_t& value = v[static_cast<ptrdiff_t>(x) * IB];
        const uint8_t bits =
            static_cast<uint8_t>(-static_cast<int>(m[static_cast<ptrdiff_t>(x) * MB] != 0));
        value = static_cast<uint8_t>(levels[value] & bits);
      }
    }
  });
}

template <int IB, int MB>
HRESULT StretchPlane(const ImageBuffer& image, const ImageBuffer& mask, int32_t amount,
                     bool vectors, ProgressMeter* meter) {
  int32_t lo, hi;
  if (!FindSelectedLevels<IB, MB>(image, mask, &lo, &hi)) return S_OK;
  uint8_t table[256];
  BuildStretchTable(lo, hi, amount, table);
  ApplyStretch<IB, MB>(image, mask, table, vectors);
  ReportStepDone(meter);
  return S_OK;
}

}  // namespace

namespace detail {

HRESULT ErodeMaskDirect(const ImageBuffer* source, const ImageBuffer* destination, int32_t size,
                        ProgressMeter* meter) {
  return Erode(source, destination, size, ErodeMethod::kDirect, meter);
}

HRESULT ErodeMaskFast(const ImageBuffer* source, const ImageBuffer* destination, int32_t size,
                      ProgressMeter* meter) {
  return Erode(source, destination, size, ErodeMethod::kFast, meter);
}

}  // namespace detail

namespace {

HRESULT BoxBlur(const ImageBuffer* source, const ImageBuffer* destination, int32_t radius,
                bool vectors, ProgressMeter* meter) {
  if (!source || !destination) return E_POINTER;
  const ImageBuffer& s = *source;
  const ImageBuffer& d = *destination;
  if (s.width != d.width || s.height != d.height || s.bitsPerPixel != d.bitsPerPixel) {
    return E_FAIL;
  }
  if (!HasPlane(s)) return E_FAIL;
  if (!IsAddressable(s) || !IsAddressable(d)) return E_INVALIDARG;
  const int64_t r = std::max(radius, 0);
  return s.bitsPerPixel == 8 ? BlurPlane<1>(s, d, r, vectors, meter)
                             : BlurPlane<4>(s, d, r, vectors, meter);
}

}  // namespace

HRESULT detail::BoxBlurMaskScalar(const ImageBuffer* source, const ImageBuffer* destination,
                                  int32_t radius, ProgressMeter* meter) {
  return BoxBlur(source, destination, radius, false, meter);
}

HRESULT BoxBlurMask(const ImageBuffer* source, const ImageBuffer* destination, int32_t radius,
                    ProgressMeter* meter) {
  return BoxBlur(source, destination, radius, true, meter);
}

HRESULT ErodeMask(const ImageBuffer* source, const ImageBuffer* destination, int32_t size,
                  ProgressMeter* meter) {
  return detail::ErodeMaskFast(source, destination, size, meter);
}

namespace {

HRESULT Stretch(const ImageBuffer* image, const ImageBuffer* mask, int32_t amount, bool vectors,
                ProgressMeter* meter) {
  if (!image || !mask) return E_POINTER;
  const ImageBuffer& v = *image;
  const ImageBuffer& m = *mask;
  if (!HasPlane(v) || !HasPlane(m)) return E_FAIL;
  if (m.width < v.width || m.height < v.height) return E_FAIL;
  if (!IsAddressable(v) || !IsAddressable(m)) return E_INVALIDARG;
  if (v.bitsPerPixel == 8) {
    return m.bitsPerPixel == 8 ? StretchPlane<1, 1>(v, m, amount, vectors, meter)
                               : StretchPlane<1, 4>(v, m, amount, vectors, meter);
  }
  return m.bitsPerPixel == 8 ? StretchPlane<4, 1>(v, m, amount, vectors, meter)
                             : StretchPlane<4, 4>(v, m, amount, vectors, meter);
}

}  // namespace

HRESULT StretchMaskLevels(const ImageBuffer* image, const ImageBuffer* mask, int32_t amount,
                          ProgressMeter* meter) {
  return Stretch(image, mask, amount, true, meter);
}

HRESULT detail::StretchMaskLevelsScalar(const ImageBuffer* image, const ImageBuffer* mask,
                                        int32_t amount, ProgressMeter* meter) {
  return Stretch(image, mask, amount, false, meter);
}

}  // namespace lmx
