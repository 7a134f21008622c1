/*
 * Turns pictures into the bytes of an animated GIF. EncodeGifFrame quantizes one picture, lays out
 * its control block, descriptor and palette, and passes the indices to LzwEncode, whose codes
 * BitPacker cuts into sub-blocks. None of this touches a writer, so frames can be encoded apart
 * from the file. GifStreamWriter then needs Begin, at least one accepted frame and Finish, in that
 * order.
 */
#include "media/gif/gif_writer.h"

#include <algorithm>
#include <cstring>

namespace lmx::host {

namespace {

void PutU16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// Packs codes of varying width into bytes, lowest bits first, and gathers the bytes into blocks of
// at most 255, each preceded by its length. Codes 4 and 1 at width 3 give 4 | 1 << 3 = 12, with
// six bits waiting for the next code.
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
    // An empty block must be skipped, because its zero length would already read as the terminator
    // written below.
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

std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indices, int minimumCodeSize) {
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(minimumCodeSize));
  BitPacker packer(&out);
  // Indices must lie below `clear`. With a minimum size of 2, clear is 4, end is 5, the first
  // dictionary entry is 6 and codes start 3 bits wide.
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
    // The top 13 bits of the wrapped product pick one of 8192 slots. A generation holds fewer than
    // 4096 entries, so probing ends at a match or at a free slot, which is where the new entry
    // goes.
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
    // Code 4095 is the last that fits 12 bits. From a minimum size of 2, assigning code 8 moves
    // the width from 3 to 4.
    if (next < 4096) {
      stamps[slot] = generation;
      keys[slot] = key;
      codes[slot] = static_cast<uint16_t>(next);
      // The decoder widens its codes one code later than the encoder adds them.
      if (next == (1u << width) && width < 12) ++width;
      ++next;
    } else {
      // The clear code goes out at the old width, since the decoder narrows its codes only after
      // reading it.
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
  // Table sizes are powers of two: 5 colours need 3 bits, so 8 entries are written, the last three
  // black, and the size field is 2.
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
  // GIF wants a minimum code size of at least 2, even for a two-entry table.
  std::vector<uint8_t> data = LzwEncode(frame.indices, std::max(2, tableBits));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

uint16_t GifFrameDelay(int64_t frame, int64_t numerator, int64_t denominator) {
  if (frame < 0 || numerator <= 0 || denominator <= 0) return 0;
  // End of frame k in centiseconds, rounded: 100 k den / num.
  auto end = [&](int64_t k) { return (200 * k * denominator + numerator) / (2 * numerator); };
  // Subtracting rounded end times keeps rounding errors from adding up. At 24/1 the ends are
  // 224/48 = 4, 424/48 = 8 and 624/48 = 13, so the first three frames get 4, 4 and 5.
  const int64_t delay = end(frame + 1) - end(frame);
  return static_cast<uint16_t>(std::min<int64_t>(delay, 65535));
}

// The picture's size is checked only after encoding, when AddEncodedFrame compares the descriptor
// with the canvas.
bool GifStreamWriter::AddFrame(const Picture& picture) {
  return AddEncodedFrame(EncodeGifFrame(picture, false), delay_);
}

bool GifStreamWriter::AddEncodedFrame(std::vector<uint8_t> frame, uint16_t delayCentiseconds) {
  // The frame must be a graphic control block and an image of the canvas size.
  if (!stream_ || frame.size() < 19 || frame[0] != 0x21 || frame[1] != 0xF9 || frame[8] != 0x2C ||
      (frame[13] | frame[14] << 8) != width_ || (frame[15] | frame[16] << 8) != height_) {
    return false;
  }
  // Bytes 4 and 5 hold the delay, low byte first; the frame was passed by value, so the caller's
  // copy keeps its zeros.
  frame[4] = static_cast<uint8_t>(delayCentiseconds);
  frame[5] = static_cast<uint8_t>(delayCentiseconds >> 8);
  if (std::fwrite(frame.data(), 1, frame.size(), stream_) != frame.size()) return false;
  ++frames_;
  return true;
}

bool GifStreamWriter::Finish() {
  // Without a frame nothing is written and the stream stays attached, so frames can still be
  // added. The stream is never closed here.
  if (!stream_ || frames_ == 0) return false;
  const uint8_t trailer = 0x3B;
  bool ok = std::fwrite(&trailer, 1, 1, stream_) == 1;
  stream_ = nullptr;
  return ok;
}

}  // namespace lmx::host
