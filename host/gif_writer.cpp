#include "host/gif_writer.h"

#include <algorithm>
#include <cstring>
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

void PutU16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

class BitPacker {
 public:
  explicit BitPacker(std::vector<uint8_t>* out) : out_(out) {}
  void Put(uint32_t code, int width) {
    acc_ |= static_cast<uint64_t>(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      Byte(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  void Flush() {
    if (bits_ > 0) Byte(static_cast<uint8_t>(acc_));
    acc_ = 0;
    bits_ = 0;
    if (!block_.empty()) EmitBlock();
    out_->push_back(0);
  }

 private:
  void Byte(uint8_t b) {
    block_.push_back(b);
    if (block_.size() == 255) EmitBlock();
  }
  void EmitBlock() {
    out_->push_back(static_cast<uint8_t>(block_.size()));
    out_->insert(out_->end(), block_.begin(), block_.end());
    block_.clear();
  }
  std::vector<uint8_t>* out_;
  std::vector<uint8_t> block_;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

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
  auto finish = [&]() {
    if (out.palette.empty()) out.palette.push_back({0, 0, 0});
    if (!alpha) return;
    out.transparent = static_cast<int>(out.palette.size());
    out.palette.push_back({0, 0, 0});
    for (int32_t y = 0; y < frame.height; ++y) {
      for (int32_t x = 0; x < frame.width; ++x) {
        if (!shown(x, y)) {
          out.indices[static_cast<size_t>(y) * frame.width + x] =
              static_cast<uint8_t>(out.transparent);
        }
      }
    }
  };

  // Few colours: an exact palette in order of first appearance.
  {
    std::vector<uint32_t> colours;
    std::unordered_map<uint32_t, uint8_t> seen;
    bool few = true;
    for (int32_t y = 0; y < frame.height && few; ++y) {
      const uint8_t* p = frame.Row(y);
      for (int32_t x = 0; x < frame.width; ++x, p += 3) {
        if (!shown(x, y)) continue;
        uint32_t rgb = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        auto it = seen.find(rgb);
        uint8_t index;
        if (it != seen.end()) {
          index = it->second;
        } else {
          if (colours.size() == maxColours) {
            few = false;
            break;
          }
          index = static_cast<uint8_t>(colours.size());
          seen.emplace(rgb, index);
          colours.push_back(rgb);
        }
        out.indices[static_cast<size_t>(y) * frame.width + x] = index;
      }
    }
    if (few) {
      for (uint32_t rgb : colours) {
        out.palette.push_back({static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                               static_cast<uint8_t>(rgb)});
      }
      finish();
      return out;
    }
  }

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
  std::vector<Box> boxes(1);
  for (int b = 0; b < kBins; ++b) {
    if (hist[b].count) boxes[0].bins.push_back(b);
  }
  Measure(&boxes[0], hist);
  while (boxes.size() < maxColours) {
    // Split the box with the most pixels times its widest extent.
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
  for (const Box& box : boxes) {
    uint64_t sum[3] = {0, 0, 0};
    for (int b : box.bins) {
      for (int c = 0; c < 3; ++c) sum[c] += hist[b].sum[c];
    }
    std::array<uint8_t, 3> colour;
    for (int c = 0; c < 3; ++c)
      colour[c] = static_cast<uint8_t>((sum[c] + box.count / 2) / box.count);
    out.palette.push_back(colour);
  }
  // Each occupied bin maps to the palette colour nearest to its mean.
  std::vector<uint8_t> map(kBins, 0);
  for (int b = 0; b < kBins; ++b) {
    if (!hist[b].count) continue;
    int mean[3];
    for (int c = 0; c < 3; ++c) {
      mean[c] = static_cast<int>((hist[b].sum[c] + hist[b].count / 2) / hist[b].count);
    }
    int best = 0, bestDistance = INT32_MAX;
    for (size_t i = 0; i < out.palette.size(); ++i) {
      int d = 0;
      for (int c = 0; c < 3; ++c) {
        int e = mean[c] - out.palette[i][c];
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
    uint8_t* o = out.indices.data() + static_cast<size_t>(y) * frame.width;
    for (int32_t x = 0; x < frame.width; ++x, p += 3) o[x] = map[BinOf(p)];
  }
  finish();
  return out;
}

std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indices, int minimumCodeSize) {
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(minimumCodeSize));
  BitPacker packer(&out);
  const uint32_t clear = 1u << minimumCodeSize;
  const uint32_t end = clear + 1;
  // Open-addressed dictionary keyed by (prefix code, next index); a generation stamp
  // empties it at every clear code without touching the table.
  constexpr uint32_t kSlots = 1 << 13;
  std::vector<uint32_t> keys(kSlots), stamps(kSlots, 0);
  std::vector<uint16_t> codes(kSlots);
  uint32_t generation = 1;
  uint32_t next = end + 1;
  int width = minimumCodeSize + 1;
  packer.Put(clear, width);
  if (indices.empty()) {
    packer.Put(end, width);
    packer.Flush();
    return out;
  }
  uint32_t prefix = indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    const uint32_t k = indices[i];
    const uint32_t key = (prefix << 8) | k;
    uint32_t slot = (key * 2654435761u) >> 19;
    bool found = false;
    while (stamps[slot] == generation) {
      if (keys[slot] == key) {
        found = true;
        break;
      }
      slot = (slot + 1) & (kSlots - 1);
    }
    if (found) {
      prefix = codes[slot];
      continue;
    }
    packer.Put(prefix, width);
    if (next < 4096) {
      stamps[slot] = generation;
      keys[slot] = key;
      codes[slot] = static_cast<uint16_t>(next);
      // The decoder widens its codes one code later than the encoder adds them.
      if (next == (1u << width) && width < 12) ++width;
      ++next;
    } else {
      packer.Put(clear, width);
      ++generation;
      next = end + 1;
      width = minimumCodeSize + 1;
    }
    prefix = k;
  }
  packer.Put(prefix, width);
  packer.Put(end, width);
  packer.Flush();
  return out;
}

bool GifStreamWriter::Begin(FILE* stream, int32_t width, int32_t height,
                            uint16_t delayCentiseconds) {
  if (!stream || width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
  stream_ = stream;
  width_ = width;
  height_ = height;
  delay_ = delayCentiseconds;
  frames_ = 0;
  std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9', 'a'};
  PutU16(&head, static_cast<uint16_t>(width));
  PutU16(&head, static_cast<uint16_t>(height));
  head.insert(head.end(), {0x00, 0x00, 0x00});  // no global table
  // Loop forever.
  static const uint8_t kLoop[] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                                  'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
  head.insert(head.end(), std::begin(kLoop), std::end(kLoop));
  return std::fwrite(head.data(), 1, head.size(), stream_) == head.size();
}

std::vector<uint8_t> EncodeGifFrame(const Picture& picture, bool keepAlpha) {
  IndexedFrame frame = QuantizeFrame(picture, keepAlpha);
  int tableBits = 1;
  while ((1u << tableBits) < frame.palette.size()) ++tableBits;
  // Graphic control: an opaque frame is kept under the next one; a transparent one is
  // cleared, so that what shows through it is the background and not the frame before.
  const uint8_t packed = frame.transparent >= 0 ? 0x09 : 0x04;
  std::vector<uint8_t> out = {0x21, 0xF9, 0x04, packed, 0x00, 0x00};
  out.push_back(static_cast<uint8_t>(frame.transparent >= 0 ? frame.transparent : 0));
  out.push_back(0x00);
  out.push_back(0x2C);
  PutU16(&out, 0);
  PutU16(&out, 0);
  PutU16(&out, static_cast<uint16_t>(picture.width));
  PutU16(&out, static_cast<uint16_t>(picture.height));
  out.push_back(static_cast<uint8_t>(0x80 | (tableBits - 1)));  // local table
  for (size_t i = 0; i < (1u << tableBits); ++i) {
    const std::array<uint8_t, 3> c =
        i < frame.palette.size() ? frame.palette[i] : std::array<uint8_t, 3>{0, 0, 0};
    out.insert(out.end(), c.begin(), c.end());
  }
  std::vector<uint8_t> data = LzwEncode(frame.indices, std::max(2, tableBits));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

uint16_t GifFrameDelay(int64_t frame, int64_t numerator, int64_t denominator) {
  if (frame < 0 || numerator <= 0 || denominator <= 0) return 0;
  // End of frame k in centiseconds, rounded: 100 k den / num.
  auto end = [&](int64_t k) { return (200 * k * denominator + numerator) / (2 * numerator); };
  const int64_t delay = end(frame + 1) - end(frame);
  return static_cast<uint16_t>(std::min<int64_t>(delay, 65535));
}

bool GifStreamWriter::AddFrame(const Picture& picture) {
  return AddEncodedFrame(EncodeGifFrame(picture, false), delay_);
}

bool GifStreamWriter::AddEncodedFrame(std::vector<uint8_t> frame, uint16_t delayCentiseconds) {
  // The frame must be a graphic control block and an image of the canvas size.
  if (!stream_ || frame.size() < 19 || frame[0] != 0x21 || frame[1] != 0xF9 || frame[8] != 0x2C ||
      (frame[13] | frame[14] << 8) != width_ || (frame[15] | frame[16] << 8) != height_) {
    return false;
  }
  frame[4] = static_cast<uint8_t>(delayCentiseconds);
  frame[5] = static_cast<uint8_t>(delayCentiseconds >> 8);
  if (std::fwrite(frame.data(), 1, frame.size(), stream_) != frame.size()) return false;
  ++frames_;
  return true;
}

bool GifStreamWriter::Finish() {
  if (!stream_ || frames_ == 0) return false;
  const uint8_t trailer = 0x3B;
  bool ok = std::fwrite(&trailer, 1, 1, stream_) == 1;
  stream_ = nullptr;
  return ok;
}

}  // namespace lmx::host
