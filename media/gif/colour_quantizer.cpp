#include "media/gif/colour_quantizer.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace lmx::host {

namespace {

constexpr int kBins = 1 << 15;

inline int BinOf(const uint8_t* bgr) {
  return ((bgr[2] >> 3) << 10) | ((bgr[1] >> 3) << 5) | (bgr[0] >> 3);
}

struct Bin {
  uint32_t count = 0;
  uint64_t sum[3] = {0, 0, 0};  // red, green, blue
};

struct Box {
  std::vector<int> bins;  // occupied histogram bins
  uint64_t count = 0;
  int lo[3], hi[3];
};

void Measure(Box* box, const std::vector<Bin>& hist) {
  box->count = 0;
  for (int c = 0; c < 3; ++c) {
    box->lo[c] = 31;
    box->hi[c] = 0;
  }
  for (int b : box->bins) {
    box->count += hist[b].count;
    const int ch[3] = {(b >> 10) & 31, (b >> 5) & 31, b & 31};
    for (int c = 0; c < 3; ++c) {
      box->lo[c] = std::min(box->lo[c], ch[c]);
      box->hi[c] = std::max(box->hi[c], ch[c]);
    }
  }
}

int LongestAxis(const Box& box) {
  int axis = 0;
  for (int c = 1; c < 3; ++c) {
    if (box.hi[c] - box.lo[c] > box.hi[axis] - box.lo[axis]) axis = c;
  }
  return axis;
}

// `shown(x, y)` tells whether a pixel of the frame is shown (not taken by the transparent
// index).

// Few colours: an exact palette in order of first appearance. False, with `out`'s indices
// partly written, when the frame has more than maxColours.
template <typename Shown>
bool ExactPalette(const Picture& frame, const Shown& shown, size_t maxColours, IndexedFrame* out) {
  std::vector<uint32_t> colours;
  std::unordered_map<uint32_t, uint8_t> seen;
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint8_t* p = frame.Row(y);
    for (int32_t x = 0; x < frame.width; ++x, p += 3) {
      if (!shown(x, y)) continue;
      uint32_t rgb = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
      auto it = seen.find(rgb);
      uint8_t index;
      if (it != seen.end()) {
        index = it->second;
      } else {
        if (colours.size() == maxColours) return false;
        index = static_cast<uint8_t>(colours.size());
        seen.emplace(rgb, index);
        colours.push_back(rgb);
      }
      out->indices[static_cast<size_t>(y) * frame.width + x] = index;
    }
  }
  for (uint32_t rgb : colours) {
    out->palette.push_back({static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                            static_cast<uint8_t>(rgb)});
  }
  return true;
}

template <typename Shown>
std::vector<Bin> Histogram(const Picture& frame, const Shown& shown) {
  std::vector<Bin> hist(kBins);
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint8_t* p = frame.Row(y);
    for (int32_t x = 0; x < frame.width; ++x, p += 3) {
      if (!shown(x, y)) continue;
      Bin& b = hist[BinOf(p)];
      ++b.count;
      b.sum[0] += p[2];
      b.sum[1] += p[1];
      b.sum[2] += p[0];
    }
  }
  return hist;
}

// Splits the occupied bins into at most maxColours boxes, always the box with the most pixels
// times its widest extent, at its median by pixel count.
std::vector<Box> MedianCut(const std::vector<Bin>& hist, size_t maxColours) {
  std::vector<Box> boxes(1);
  for (int b = 0; b < kBins; ++b) {
    if (hist[b].count) boxes[0].bins.push_back(b);
  }
  Measure(&boxes[0], hist);
  while (boxes.size() < maxColours) {
    int pick = -1;
    uint64_t pickScore = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].bins.size() < 2) continue;
      const int axis = LongestAxis(boxes[i]);
      uint64_t score =
          boxes[i].count * static_cast<uint64_t>(boxes[i].hi[axis] - boxes[i].lo[axis] + 1);
      if (score > pickScore) {
        pickScore = score;
        pick = static_cast<int>(i);
      }
    }
    if (pick < 0) break;
    Box& box = boxes[pick];
    const int axis = LongestAxis(box);
    const int shift = axis == 0 ? 10 : axis == 1 ? 5 : 0;
    std::stable_sort(box.bins.begin(), box.bins.end(),
                     [shift](int a, int b) { return ((a >> shift) & 31) < ((b >> shift) & 31); });
    // The median by pixel count, keeping both halves non-empty.
    uint64_t half = box.count / 2, running = 0;
    size_t cut = 1;
    for (size_t i = 0; i + 1 < box.bins.size(); ++i) {
      running += hist[box.bins[i]].count;
      cut = i + 1;
      if (running >= half) break;
    }
    Box upper;
    upper.bins.assign(box.bins.begin() + static_cast<ptrdiff_t>(cut), box.bins.end());
    box.bins.resize(cut);
    Measure(&box, hist);
    Measure(&upper, hist);
    boxes.push_back(std::move(upper));
  }
  return boxes;
}

// Each box's colour is the rounded mean of its pixels.
void PaletteOfBoxes(const std::vector<Box>& boxes, const std::vector<Bin>& hist,
                    IndexedFrame* out) {
  for (const Box& box : boxes) {
    uint64_t sum[3] = {0, 0, 0};
    for (int b : box.bins) {
      for (int c = 0; c < 3; ++c) sum[c] += hist[b].sum[c];
    }
    std::array<uint8_t, 3> colour;
    for (int c = 0; c < 3; ++c)
      colour[c] = static_cast<uint8_t>((sum[c] + box.count / 2) / box.count);
    out->palette.push_back(colour);
  }
}

// Each occupied bin maps to the palette colour nearest to its mean, and every pixel takes its
// bin's index.
void MapToPalette(const Picture& frame, const std::vector<Bin>& hist, IndexedFrame* out) {
  std::vector<uint8_t> map(kBins, 0);
  for (int b = 0; b < kBins; ++b) {
    if (!hist[b].count) continue;
    int mean[3];
    for (int c = 0; c < 3; ++c) {
      mean[c] = static_cast<int>((hist[b].sum[c] + hist[b].count / 2) / hist[b].count);
    }
    int best = 0, bestDistance = INT32_MAX;
    for (size_t i = 0; i < out->palette.size(); ++i) {
      int d = 0;
      for (int c = 0; c < 3; ++c) {
        int e = mean[c] - out->palette[i][c];
        d += e * e;
      }
      if (d < bestDistance) {
        bestDistance = d;
        best = static_cast<int>(i);
      }
    }
    map[b] = static_cast<uint8_t>(best);
  }
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint8_t* p = frame.Row(y);
    uint8_t* o = out->indices.data() + static_cast<size_t>(y) * frame.width;
    for (int32_t x = 0; x < frame.width; ++x, p += 3) o[x] = map[BinOf(p)];
  }
}

// A palette of at least one entry; with alpha, one more for the pixels that are not shown,
// which take it.
template <typename Shown>
void Finish(const Picture& frame, const Shown& shown, bool alpha, IndexedFrame* out) {
  if (out->palette.empty()) out->palette.push_back({0, 0, 0});
  if (!alpha) return;
  out->transparent = static_cast<int>(out->palette.size());
  out->palette.push_back({0, 0, 0});
  for (int32_t y = 0; y < frame.height; ++y) {
    for (int32_t x = 0; x < frame.width; ++x) {
      if (!shown(x, y)) {
        out->indices[static_cast<size_t>(y) * frame.width + x] =
            static_cast<uint8_t>(out->transparent);
      }
    }
  }
}

}  // namespace

IndexedFrame QuantizeFrame(const Picture& source, bool keepAlpha) {
  const bool alpha = keepAlpha && source.bitsPerPixel == 32;
  const Picture frame = source.bitsPerPixel == 24 ? source : ConvertPicture(source, 24);
  IndexedFrame out;
  out.width = frame.width;
  out.height = frame.height;
  out.indices.resize(static_cast<size_t>(frame.width) * frame.height);
  // With alpha, one palette entry is kept for the pixels that are mostly transparent.
  const size_t maxColours = alpha ? 255 : 256;
  auto shown = [&](int32_t x, int32_t y) {
    return !alpha || source.Row(y)[4 * static_cast<size_t>(x) + 3] >= 128;
  };
  if (!ExactPalette(frame, shown, maxColours, &out)) {
    const std::vector<Bin> hist = Histogram(frame, shown);
    PaletteOfBoxes(MedianCut(hist, maxColours), hist, &out);
    MapToPalette(frame, hist, &out);
  }
  Finish(frame, shown, alpha, &out);
  return out;
}

}  // namespace lmx::host
