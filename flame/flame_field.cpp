#include "flame/flame_field.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "flame/exact_constants.h"
#include "flame/noise.h"
#include "flame/random.h"
#include "imaging/parallel.h"
#include "imaging/report_sites.h"
#include "imaging/scratch.h"

namespace lmx {

namespace {

constexpr int32_t kNoiseTableSize = 50;

// The flicker factor of a tongue whose maximum lies u >= 2 steps in: its step M and starting
// weight S.
struct Flicker {
  double step;
  double weight;
};

inline Flicker SampleFlicker(double nx, double ny, double z, int64_t u) {
  double t = Turbulence(nx, ny, z, kNoiseTableSize, 1.0, 5.0, 0);
  double k = (t * exact::kFlickerSlope - 0.5) * 0.5 + 1.0;
  double m = 1.0 / (k * static_cast<double>(u));
  return {m, 1.0 - m};
}

// A stretch is 0 .. scale - 1 long: trunc(r * scale * 2^-15) is exact as an integer shift.
inline int64_t DrawLength(int64_t scale) {
  return (static_cast<int64_t>(NextRandom()) * scale) >> 15;
}

inline int64_t RoundHalfAway(double x) {
  return x < 0 ? static_cast<int64_t>(x - 0.5) : static_cast<int64_t>(x + 0.5);
}

// Rasterises the line and stores at most `limit` of its points; returns the full count.
int64_t TracePoints(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t* points,
                    int64_t limit) {
  const int64_t sx = x1 >= x0 ? 1 : -1;
  const int64_t dx = x1 >= x0 ? x1 - x0 : x0 - x1;
  const int64_t sy = y1 >= y0 ? 1 : -1;
  const int64_t dy = y1 >= y0 ? y1 - y0 : y0 - y1;
  const bool columnMajor = dx >= dy;
  const int64_t major = columnMajor ? dx : dy;
  const int64_t minor = columnMajor ? dy : dx;
  const int64_t count = major + 1;
  if (!points) return count;
  int64_t e = 2 * minor - major;
  int64_t x = x0, y = y0;
  const int64_t stored = std::min(count, limit);
  for (int64_t i = 0; i < stored; ++i) {
    points[2 * i] = static_cast<int32_t>(x);
    points[2 * i + 1] = static_cast<int32_t>(y);
    if (e < 0) {
      e += 2 * minor;
    } else {
      e += 2 * (minor - major);
      if (columnMajor) {
        y += sy;
      } else {
        x += sx;
      }
    }
    if (columnMajor) {
      x += sx;
    } else {
      y += sy;
    }
  }
  return count;
}

// Noise coordinates of a straight line: `along` moves with the sweep by len / (its axis
// length), `cross` is fixed for the line.
struct LineNoise {
  double along;
  double cross;
  double inverse;  // 1 / height for rows, 1 / width for columns (reciprocals, not divisions)
  bool alongIsX;
  double z;
};

inline bool AllZero(const uint8_t* bytes, int64_t count) {
  int64_t i = 0;
  for (; i + 32 <= count; i += 32) {
    uint64_t w[4];
    std::memcpy(w, bytes + i, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3]) != 0) return false;
  }
  for (; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// One line of a straight sweep. `src` and `dst` point at the plane byte of pixel 0 of the
// line; consecutive pixels are `srcPitch` bytes apart in the source and kPixel in the
// destination, which already holds the source. Without kWrite the line only takes its draws,
// as the full sweep would: the draws depend on the source alone.
template <int kPixel, bool kWrite = true>
void SweepLine(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, int64_t length, bool reverse,
               int64_t reach, LineNoise noise) {
  const ptrdiff_t step = reverse ? -srcPitch : srcPitch;
  const ptrdiff_t dstStep = reverse ? -kPixel : kPixel;
  int64_t p = reverse ? length - 1 : 0;
  while (reverse ? p >= 0 : p < length) {
    int64_t len = DrawLength(reach);
    if (reverse) {
      if (p - len < -1) len = p + 1;
    } else {
      if (p + len > length) len = length - p;
    }
    const uint8_t* s0 = src + p * srcPitch;
    int32_t m = 0;
    int64_t u = 0;
    // Most of a title's plane is empty: a stretch of zeros leaves m and u at 0, and bytes
    // next to each other are tested a word at a time.
    const bool empty = srcPitch == 1 && AllZero(reverse ? s0 - (len - 1) : s0, len);
    for (int64_t i = 0; i < len && !empty; ++i) {
      int32_t v = s0[i * step];
      if (v > m) {
        m = v;
        u = i;
        if (m == 255) break;  // nothing can move the first maximum any more
      }
    }
    if (kWrite && u >= 2) {
      Flicker f = noise.alongIsX ? SampleFlicker(noise.along, noise.cross, noise.z, u)
                                 : SampleFlicker(noise.cross, noise.along, noise.z, u);
      const double start = s0[0];
      const double peak = m;
      double weight = f.weight;
      uint8_t* d0 = dst + p * kPixel;
      for (int64_t i = u - 1; i >= 1; --i) {
        int32_t value = static_cast<int32_t>((1.0 - weight) * start + weight * peak);
        if (value > s0[i * step]) d0[i * dstStep] = static_cast<uint8_t>(value);
        weight -= f.step;
        if (weight < 0) break;
      }
    }
    if (u > 0 || m > 0) len = u + 1;
    if (len == 0) continue;
    if (reverse) {
      p -= len;
      noise.along = noise.along - static_cast<double>(len) * noise.inverse;
    } else {
      p += len;
      noise.along = noise.along + static_cast<double>(len) * noise.inverse;
    }
  }
}

// Lines go to the workers once a cheap pass in line order has taken the draws of a batch of
// lines and noted the generator's state where each line's draws begin: each line then resumes
// the one sequence at its own point, and the frame consumes exactly the draws of the
// line-by-line sweep. `skip(i)` takes line i's draws, `line(i, slot, cross)` sweeps it;
// `cross`, the line's fixed noise coordinate, is the sum of `crossStep` over the lines before
// it, added one by one as the line-by-line sweep does.
constexpr int32_t kLineBatch = 256;

// `prepare(first, count)` runs before each batch's pass, `finish(first, count)` after its
// lines.
template <typename Prepare, typename Skip, typename Line, typename Finish>
void SweepLinesInParallel(int32_t lines, double crossStep, Prepare prepare, Skip skip, Line line,
                          Finish finish) {
  uint32_t starts[kLineBatch];
  double crosses[kLineBatch];
  double cross = 0.0;
  for (int32_t first = 0; first < lines; first += kLineBatch) {
    const int32_t count = std::min(kLineBatch, lines - first);
    prepare(first, count);
    for (int32_t i = 0; i < count; ++i) {
      starts[i] = RandomState();
      crosses[i] = cross;
      cross = cross + crossStep;
      skip(first + i);
    }
    const uint32_t after = RandomState();
    ParallelChunks(count, std::max<int64_t>(1, count / (4 * static_cast<int64_t>(ThreadCount()))),
                   kMaxThreads, [&](int64_t begin, int64_t end, int32_t slot) {
                     for (int64_t i = begin; i < end; ++i) {
                       SeedRandom(starts[i]);
                       line(first + static_cast<int32_t>(i), slot, crosses[i]);
                     }
                   });
    finish(first, count);
    SeedRandom(after);
  }
}

template <int kPixel>
void SweepRows(const ImageBuffer& src, const ImageBuffer& dst, bool reverse, int64_t reach,
               double z, double invH, double invW, bool parallel, ProgressMeter* meter) {
  LineProgress progress(meter, src.height);
  const size_t rowBytes = static_cast<size_t>(src.width) * kPixel;
  const int32_t plane = kPixel == 4 ? 3 : 0;
  // ny advances by invW per row: the sum, not a product, is what every row sees.
  auto rowNoise = [&](double ny) {
    return LineNoise{reverse ? src.width * invH : 0.0, ny, invH, true, z};
  };
  if (!parallel) {
    double ny = 0.0;
    for (int32_t y = 0; y < src.height; ++y) {
      progress.BeforeLine(y);
      const uint8_t* s = RowAt(src, y);
      uint8_t* d = RowAt(dst, y);
      std::memcpy(d, s, rowBytes);
      SweepLine<kPixel>(s + plane, kPixel, d + plane, src.width, reverse, reach, rowNoise(ny));
      ny = ny + invW;
    }
    return;
  }
  for (int32_t y = 0; y < src.height; ++y) progress.BeforeLine(y);
  SweepLinesInParallel(
      src.height, invW, [](int32_t, int32_t) {},
      [&](int32_t y) {
        SweepLine<kPixel, false>(RowAt(src, y) + plane, kPixel, nullptr, src.width, reverse, reach,
                                 rowNoise(0.0));
      },
      [&](int32_t y, int32_t, double ny) {
        const uint8_t* s = RowAt(src, y);
        uint8_t* d = RowAt(dst, y);
        std::memcpy(d, s, rowBytes);
        SweepLine<kPixel>(s + plane, kPixel, d + plane, src.width, reverse, reach, rowNoise(ny));
      },
      [](int32_t, int32_t) {});
}

// Columns are worked on contiguously: gathered into the first buffer, copied to the second,
// swept, and the second scattered back. In parallel, the workers first gather a batch of
// columns into `column` (kLineBatch columns), which the pass in order then reads without
// walking down the rows; the swept batch goes to `built`, laid out alike, and back by rows.
template <int kPixel>
void SweepColumns(const ImageBuffer& src, const ImageBuffer& dst, uint8_t* column, uint8_t* built,
                  bool reverse, int64_t reach, double z, double invH, double invW, bool parallel,
                  ProgressMeter* meter) {
  LineProgress progress(meter, src.width);
  const int32_t height = src.height;
  const int32_t plane = kPixel == 4 ? 3 : 0;
  auto sweepColumn = [&](int32_t x, double nx, uint8_t* col, uint8_t* out) {
    const uint8_t* s = PixelAt(src, x, 0);
    for (int32_t y = 0; y < height; ++y, s += src.stride) {
      std::memcpy(col + static_cast<size_t>(y) * kPixel, s, kPixel);
    }
    std::memcpy(out, col, static_cast<size_t>(height) * kPixel);
    LineNoise noise{reverse ? height * invW : 0.0, nx, invW, false, z};
    SweepLine<kPixel>(col + plane, kPixel, out + plane, height, reverse, reach, noise);
    uint8_t* d = PixelAt(dst, x, 0);
    for (int32_t y = 0; y < height; ++y, d += dst.stride) {
      std::memcpy(d, out + static_cast<size_t>(y) * kPixel, kPixel);
    }
  };
  if (!parallel) {
    double nx = 0.0;
    for (int32_t x = 0; x < src.width; ++x) {
      progress.BeforeLine(x);
      sweepColumn(x, nx, column, built);
      nx = nx + invH;
    }
    return;
  }
  for (int32_t x = 0; x < src.width; ++x) progress.BeforeLine(x);
  const size_t columnBytes = static_cast<size_t>(height) * kPixel;
  int32_t batchFirst = 0;
  auto gathered = [&](int32_t x) {
    return column + static_cast<size_t>(x - batchFirst) * columnBytes;
  };
  SweepLinesInParallel(
      src.width, invH,
      [&](int32_t first, int32_t count) {
        batchFirst = first;
        ParallelRows(height, [&](int64_t y0, int64_t y1) {
          for (int32_t y = static_cast<int32_t>(y0); y < y1; ++y) {
            const uint8_t* s = PixelAt(src, first, y);
            uint8_t* c = column + static_cast<size_t>(y) * kPixel;
            for (int32_t i = 0; i < count; ++i, s += kPixel, c += columnBytes) {
              std::memcpy(c, s, kPixel);
            }
          }
        });
      },
      [&](int32_t x) {
        SweepLine<kPixel, false>(gathered(x) + plane, kPixel, nullptr, height, reverse, reach,
                                 LineNoise{0.0, 0.0, invW, false, z});
      },
      [&](int32_t x, int32_t, double nx) {
        const uint8_t* col = gathered(x);
        uint8_t* out = built + static_cast<size_t>(x - batchFirst) * columnBytes;
        std::memcpy(out, col, columnBytes);
        LineNoise noise{reverse ? height * invW : 0.0, nx, invW, false, z};
        SweepLine<kPixel>(col + plane, kPixel, out + plane, height, reverse, reach, noise);
      },
      // Scattered back by rows, so that no two threads write into one cache line.
      [&](int32_t first, int32_t count) {
        ParallelRows(height, [&](int64_t y0, int64_t y1) {
          for (int32_t y = static_cast<int32_t>(y0); y < y1; ++y) {
            uint8_t* d = PixelAt(dst, first, y);
            const uint8_t* c = built + static_cast<size_t>(y) * kPixel;
            for (int32_t i = 0; i < count; ++i, d += kPixel, c += columnBytes) {
              std::memcpy(d, c, kPixel);
            }
          }
        });
      });
}

struct Stroke {
  const int32_t* points;     // (column, row) offsets
  const ptrdiff_t* offsets;  // byte offset of each point in the source
  int64_t stored;            // points kept: only max(width, height) + 1 can be reached
  int64_t count;             // the full point count n, which scales the draw
};

// Tongues of an oblique sweep whose flicker and writes are left to the workers. The sweep
// itself (draws, maxima, visited flags) stays in order on the calling thread; a tongue only
// writes the points of its stroke that were unvisited when it was drawn, and it marks them
// visited, so no two tongues ever write the same pixel and they can run in any order. A
// tongue's writes only read and write pixels that it alone owns.
struct Tongue {
  int32_t x, y;                  // the stroke's first pixel
  int32_t u, peak;               // the maximum's position along the stroke and its value
  int32_t start;                 // the first pixel's value
  int32_t firstOpen, openCount;  // its unvisited points in `open`, descending
  double nx, ny;
};

struct TongueQueue {
  Tongue* tongues;
  int32_t* open;
  int32_t capacity;      // tongues
  int64_t openCapacity;  // at least the stroke's length
  int32_t count = 0;
  int64_t openCount = 0;
};

constexpr int32_t kTongueCapacity = 4096;
constexpr int64_t kOpenCapacity = 65536;

template <int kPixel>
void WriteTongues(const ImageBuffer& dst, const Stroke& stroke, double z, TongueQueue* queue) {
  const int32_t plane = kPixel == 4 ? 3 : 0;
  const int32_t* pts = stroke.points;
  ParallelChunks(queue->count, 32, kMaxThreads, [&](int64_t begin, int64_t end, int32_t) {
    for (int64_t t = begin; t < end; ++t) {
      const Tongue& tongue = queue->tongues[t];
      const Flicker f = SampleFlicker(tongue.nx, tongue.ny, z, tongue.u);
      const double start = tongue.start;
      const double peak = tongue.peak;
      double weight = f.weight;
      const int32_t* open = queue->open + tongue.firstOpen;
      const int32_t* openEnd = open + tongue.openCount;
      for (int64_t k = tongue.u - 1; k >= 1; --k) {
        if (open != openEnd && *open == k) {
          ++open;
          const int64_t qx = tongue.x + static_cast<int64_t>(pts[2 * k]);
          const int64_t qy = tongue.y + static_cast<int64_t>(pts[2 * k + 1]);
          int32_t value = static_cast<int32_t>((1.0 - weight) * start + weight * peak);
          uint8_t* d = RowAt(dst, static_cast<int32_t>(qy)) + qx * kPixel + plane;
          if (value > *d) *d = static_cast<uint8_t>(value);
        }
        weight -= f.step;
        if (weight < 0) break;
      }
    }
  });
  queue->count = 0;
  queue->openCount = 0;
}

template <int kPixel>
void SweepOblique(const ImageBuffer& src, const ImageBuffer& dst, const Stroke& stroke,
                  uint8_t* mask, int32_t window, bool downward, bool rightToLeft, double z,
                  double invH, double invW, TongueQueue* queue, ProgressMeter* meter) {
  const int32_t width = src.width;
  const int32_t height = src.height;
  const int32_t plane = kPixel == 4 ? 3 : 0;
  const size_t rowBytes = static_cast<size_t>(width) * kPixel;
  const int32_t* pts = stroke.points;

  // Visited flags of image row r live in ring row r mod window.
  auto flagsOf = [&](int64_t row) { return mask + (row % window) * width; };
  auto rowAt = [&](int32_t line) { return downward ? line : height - 1 - line; };
  auto load = [&](int32_t row) {
    std::memcpy(RowAt(dst, row), RowAt(src, row), rowBytes);
    std::memset(flagsOf(row), 0, width);
  };

  for (int32_t i = 0; i + 1 < window; ++i) load(rowAt(i));

  LineProgress progress(meter, height);
  int64_t limitK = stroke.stored - 1;
  double ny = downward ? 0.0 : height * invW;
  for (int32_t line = 0; line < height; ++line) {
    const int32_t y = rowAt(line);
    progress.BeforeLine(line);
    if (line + window - 1 < height) load(rowAt(line + window - 1));

    // Stroke rows are monotonic, so the last point inside the image only moves back.
    const int64_t rowRoom = downward ? height - 1 - y : y;
    while (limitK >= 1 && std::abs(static_cast<int64_t>(pts[2 * limitK + 1])) > rowRoom) {
      --limitK;
    }

    const uint8_t* srcRow = RowAt(src, y) + plane;
    const uint8_t* startFlags = flagsOf(y);
    const int64_t ringBase = y % window;
    double nx = rightToLeft ? width * invH : 0.0;
    for (int32_t j = 0; j < width; ++j) {
      const int32_t x = rightToLeft ? width - 1 - j : j;
      if (startFlags[x] == 0) {
        int64_t len = DrawLength(stroke.count);
        if (len > limitK) len = limitK;
        const uint8_t* s0 = srcRow + static_cast<ptrdiff_t>(x) * kPixel;
        int32_t m = s0[0];
        int64_t u = 0;
        int64_t looked = 1;
        // Once m is 255 nothing can move the first maximum, and `looked` only matters for an
        // all-zero stroke.
        for (int64_t k = 1; k < len && m < 255; ++k) {
          const int64_t col = x + static_cast<int64_t>(pts[2 * k]);
          if (col < 0 || col >= width) break;
          looked = k + 1;
          const int32_t v = s0[stroke.offsets[k]];
          if (v > m) {
            m = v;
            u = k;
          }
        }
        auto ringRow = [&](int64_t k) {
          int64_t r = ringBase + pts[2 * k + 1];
          if (r >= window) r -= window;
          if (r < 0) r += window;
          return mask + r * width;
        };
        if (u >= 2 && queue) {
          if (queue->count == queue->capacity || queue->openCount + u > queue->openCapacity) {
            WriteTongues<kPixel>(dst, stroke, z, queue);
          }
          Tongue& tongue = queue->tongues[queue->count++];
          tongue = Tongue{x, y,     static_cast<int32_t>(u),
                          m, s0[0], static_cast<int32_t>(queue->openCount),
                          0, nx,    ny};
          for (int64_t k = u - 1; k >= 1; --k) {
            const int64_t qx = x + static_cast<int64_t>(pts[2 * k]);
            if (ringRow(k)[qx] == 0) queue->open[queue->openCount++] = static_cast<int32_t>(k);
          }
          tongue.openCount = static_cast<int32_t>(queue->openCount - tongue.firstOpen);
        } else if (u >= 2) {
          Flicker f = SampleFlicker(nx, ny, z, u);
          const double start = s0[0];
          const double peak = m;
          double weight = f.weight;
          for (int64_t k = u - 1; k >= 1; --k) {
            const int64_t qx = x + static_cast<int64_t>(pts[2 * k]);
            const int64_t qy = y + static_cast<int64_t>(pts[2 * k + 1]);
            if (ringRow(k)[qx] == 0) {
              int32_t value = static_cast<int32_t>((1.0 - weight) * start + weight * peak);
              uint8_t* d = RowAt(dst, static_cast<int32_t>(qy)) + qx * kPixel + plane;
              if (value > *d) *d = static_cast<uint8_t>(value);
            }
            weight -= f.step;
            if (weight < 0) break;
          }
        }
        const int64_t marked = (u > 0 || m > 0) ? u + 1 : looked;
        for (int64_t k = 0; k < marked; ++k) ringRow(k)[x + static_cast<int64_t>(pts[2 * k])] = 1;
      }
      nx = rightToLeft ? nx - invH : nx + invH;
    }
    ny = downward ? ny + invW : ny - invW;
  }
  if (queue) WriteTongues<kPixel>(dst, stroke, z, queue);
}

HRESULT RunOblique(const ImageBuffer& src, const ImageBuffer& dst, int32_t direction, int32_t reach,
                   double z, double invH, double invW, ProgressMeter* meter) {
  const double theta = direction * exact::kDegreesToRadians;
  const double c = reach * std::cos(theta);
  const double s = -(reach * std::sin(theta));
  const int64_t ex = -RoundHalfAway(c);
  const int64_t ey = -RoundHalfAway(s);
  const int64_t count = TracePoints(0, 0, ex, ey, nullptr, 0);
  const int64_t reachable = static_cast<int64_t>(std::max(src.width, src.height)) + 1;
  const int64_t stored = std::min(count, reachable);

  GlobalBlock block(static_cast<SIZE_T>(stored) * (2 * sizeof(int32_t) + sizeof(ptrdiff_t)));
  if (!block) {
    ReportOutOfMemory(site::kFlameStrokeBlock);
    return E_OUTOFMEMORY;
  }
  auto* offsets = block.as<ptrdiff_t>();
  auto* points = reinterpret_cast<int32_t*>(offsets + stored);
  TracePoints(0, 0, ex, ey, points, stored);

  const int64_t absEy = ey < 0 ? -ey : ey;
  const int32_t window = static_cast<int32_t>(std::min<int64_t>(absEy + 1, src.height));
  // With threads the block also holds the tongue queue, a bounded scratch.
  const bool parallel = ThreadCount() > 1;
  const int64_t openCapacity = std::max<int64_t>(kOpenCapacity, stored);
  const SIZE_T flagBytes = static_cast<SIZE_T>(window) * static_cast<SIZE_T>(src.width);
  const SIZE_T queueOffset = (flagBytes + 7) & ~SIZE_T{7};
  const SIZE_T queueBytes =
      parallel ? sizeof(Tongue) * kTongueCapacity + sizeof(int32_t) * openCapacity : 0;
  GlobalBlock mask(parallel ? queueOffset + queueBytes : flagBytes);
  if (!mask) {
    ReportOutOfMemory(site::kFlameVisitedMask);
    return E_OUTOFMEMORY;
  }
  TongueQueue queue{};
  if (parallel) {
    queue.tongues = reinterpret_cast<Tongue*>(mask.get() + queueOffset);
    queue.open = reinterpret_cast<int32_t*>(queue.tongues + kTongueCapacity);
    queue.capacity = kTongueCapacity;
    queue.openCapacity = openCapacity;
  }

  const int32_t bytes = BytesPerPixel(src);
  for (int64_t k = 0; k < stored; ++k) {
    offsets[k] = static_cast<ptrdiff_t>(points[2 * k + 1]) * src.stride +
                 static_cast<ptrdiff_t>(points[2 * k]) * bytes;
  }
  const Stroke stroke{points, offsets, stored, count};
  const bool downward = direction < 180;
  const bool rightToLeft = direction < 90 || direction > 270;
  if (bytes == 1) {
    SweepOblique<1>(src, dst, stroke, mask.get(), window, downward, rightToLeft, z, invH, invW,
                    parallel ? &queue : nullptr, meter);
  } else {
    SweepOblique<4>(src, dst, stroke, mask.get(), window, downward, rightToLeft, z, invH, invW,
                    parallel ? &queue : nullptr, meter);
  }
  return S_OK;
}

// The noise tables are module-wide; this releases them on every way out of a call.
struct NoiseTablesGuard {
  ~NoiseTablesGuard() { FreeNoiseTables(); }
};

}  // namespace

int32_t TraceLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t* points) {
  int64_t count = TracePoints(x0, y0, x1, y1, points, INT64_MAX);
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

HRESULT GenerateFlameField(const ImageBuffer* source, const ImageBuffer* destination,
                           int32_t direction, int32_t reach, int32_t flickerPhase,
                           ProgressMeter* meter) {
  if (!source || !destination) return E_POINTER;
  const ImageBuffer& src = *source;
  const ImageBuffer& dst = *destination;
  auto depthOk = [](int32_t bits) { return bits == 8 || bits == 32; };
  if (!depthOk(src.bitsPerPixel) || !depthOk(dst.bitsPerPixel)) return E_FAIL;
  if (src.width != dst.width || src.height != dst.height || src.bitsPerPixel != dst.bitsPerPixel) {
    return E_FAIL;
  }
  if (!IsAddressable(src) || !IsAddressable(dst)) return E_INVALIDARG;
  if (reach < 2) return E_INVALIDARG;
  if (src.width == 0 || src.height == 0) return S_OK;

  direction %= 360;
  if (direction < 0) direction += 360;
  const bool columns = direction == 90 || direction == 270;
  const int32_t bytes = BytesPerPixel(src);

  // With threads, the columns are gathered, swept and put back a batch at a time.
  const int32_t slots = direction % 90 == 0 ? ThreadCount() : 1;
  GlobalBlock column, built;
  if (columns) {
    const SIZE_T columnBytes = static_cast<SIZE_T>(src.height) * static_cast<SIZE_T>(bytes);
    column = GlobalBlock(columnBytes * (slots > 1 ? std::min(kLineBatch, src.width) : 1));
    if (!column) {
      ReportOutOfMemory(site::kFlameSourceColumn);
      return E_OUTOFMEMORY;
    }
    built = GlobalBlock(columnBytes * (slots > 1 ? std::min(kLineBatch, src.width) : 1));
    if (!built) {
      ReportOutOfMemory(site::kFlameBuiltColumn);
      return E_OUTOFMEMORY;
    }
  }

  if (!InitNoiseTables(kNoiseTableSize)) return E_OUTOFMEMORY;
  NoiseTablesGuard noiseTables;

  const double z = flickerPhase * exact::kFlickerDepthScale;
  const double invH = 1.0 / src.height;
  const double invW = 1.0 / src.width;

  switch (direction) {
    case 0:
    case 180:
      if (bytes == 1) {
        SweepRows<1>(src, dst, direction == 0, reach, z, invH, invW, slots > 1, meter);
      } else {
        SweepRows<4>(src, dst, direction == 0, reach, z, invH, invW, slots > 1, meter);
      }
      return S_OK;
    case 90:
    case 270:
      if (bytes == 1) {
        SweepColumns<1>(src, dst, column.get(), built.get(), direction == 270, reach, z, invH, invW,
                        slots > 1, meter);
      } else {
        SweepColumns<4>(src, dst, column.get(), built.get(), direction == 270, reach, z, invH, invW,
                        slots > 1, meter);
      }
      return S_OK;
    default:
      return RunOblique(src, dst, direction, reach, z, invH, invW, meter);
  }
}

}  // namespace lmx
