// The surface's side of the surface pipeline: the blend into its locked pixels and the
// brightness scan. Both read the pixel format once and lock once per call.
#include <algorithm>
#include <cstring>

#include "imaging/parallel.h"
#include "imaging/report_sites.h"
#include "render/composite.h"
#include "render/image_blend_internal.h"

namespace lmx {

// The loop ends only on a set bit, so an absent channel's zero mask must return before it. Red in
// a 5-6-5 layout, 0xF800, gives 11.
int32_t LowestSetBit(uint32_t mask) {
  if (mask == 0) return 0;
  int32_t bit = 0;
  while ((mask & 1u) == 0) {
    mask >>= 1;
    ++bit;
  }
  return bit;
}

// Expects a mask already shifted down to bit 0 and looks at its low byte only, so the result stays
// within 0 to 8. A five-bit channel, 0x1F, has length 5 and gives 3; a six-bit one, 0x3F, gives 2;
// an absent channel gives 8.
int32_t ChannelBitsLost(uint32_t value) {
  uint32_t low = value & 0xFFu;
  int32_t length = 0;
  while (low != 0) {
    low >>= 1;
    ++length;
  }
  return 8 - length;
}

namespace {

// The locked pixels and the channel layout. Channel order is blue, green, red, as the
// palette stores its bytes.
struct SurfaceView {
  uint8_t* first = nullptr;
  int64_t pitch = 0;
  int64_t width = 0;
  int64_t height = 0;
  int32_t bytesPerPixel = 0;
  uint32_t mask[3] = {};
  int32_t shift[3] = {};
  int32_t loss[3] = {};
  // For pixels under four bytes this also has bits set above the pixel. They do no harm, since
  // LoadPixel leaves those bits zero.
  uint32_t otherBits = 0;  // bits outside the three channels, always written back
  bool narrow = false;     // every channel fits 0..255 once scaled: 32-bit arithmetic suffices
};

// Locks and reads the channel layout. On success the caller unlocks.
HRESULT LockSurface(PixelLock* surface, PixelAccess access, const site::SurfaceSites& sites,
                    SurfaceView* view) {
  LockedPixels pixels;
  // A failed lock lends nothing, so returning here leaves the caller nothing to unlock.
  HRESULT hr = surface->Lock(access, sites, &pixels);
  if (FAILED(hr)) return hr;
  const int32_t bits = pixels.bitsPerPixel;
  view->bytesPerPixel = bits / 8;
  view->mask[0] = pixels.blueMask;
  view->mask[1] = pixels.greenMask;
  view->mask[2] = pixels.redMask;
  view->narrow = true;
  for (int c = 0; c < 3; ++c) {
    view->shift[c] = LowestSetBit(view->mask[c]);
    // Only 16-bit surfaces are scaled up towards 0..255. The scaling is a plain shift, so a full
    // five-bit channel reads as 31 << 3 = 248, not 255.
    view->loss[c] = bits == 16 ? ChannelBitsLost(view->mask[c] >> view->shift[c]) : 0;
    // The largest value the channel can take after scaling, formed in 64 bits so the shift cannot
    // overflow. Full 5-6-5 channels give 248 and 252 and stay narrow; a ten-bit channel gives 1023
    // and does not.
    uint64_t top = static_cast<uint64_t>(view->mask[c] >> view->shift[c]) << view->loss[c];
    if (top > 255) view->narrow = false;
  }
  view->otherBits = ~(view->mask[0] | view->mask[1] | view->mask[2]);
  view->first = pixels.first;
  view->pitch = pixels.pitch;
  view->width = pixels.width;
  view->height = pixels.height;
  return S_OK;
}

// The columns [x0, x1) and rows [y0, y1) of a plane of w x h placed at (ox, oy) that lie
// inside the surface.
struct Span {
  int64_t x0, x1, y0, y1;
};
// The result is in plane coordinates; adding ox and oy gives the surface position. With ox = -10,
// a plane 100 wide and a surface 50 wide, the columns are [10, 60), which land on surface columns
// 0 to 49.
Span ClipToSurface(const SurfaceView& v, int64_t ox, int64_t oy, int64_t w, int64_t h) {
  Span s{std::max<int64_t>(0, -ox), std::min<int64_t>(w, v.width - ox), std::max<int64_t>(0, -oy),
         std::min<int64_t>(h, v.height - oy)};
  // A plane wholly outside the surface gives an end before its start. Raising the end makes the
  // span empty, so the width later passed on as a pixel count is never negative.
  if (s.x1 < s.x0) s.x1 = s.x0;
  if (s.y1 < s.y0) s.y1 = s.y0;
  return s;
}

// Reads exactly B bytes, one at a time: the last pixel of a row is not overrun, the address needs
// no alignment, and the bits above the pixel are zero.
template <int B>
inline uint32_t LoadPixel(const uint8_t* p) {
  uint32_t v = p[0] | static_cast<uint32_t>(p[1]) << 8;
  if constexpr (B >= 3) v |= static_cast<uint32_t>(p[2]) << 16;
  if constexpr (B >= 4) v |= static_cast<uint32_t>(p[3]) << 24;
  return v;
}

template <int B>
inline void StorePixel(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  if constexpr (B >= 3) p[2] = static_cast<uint8_t>(v >> 16);
  if constexpr (B >= 4) p[3] = static_cast<uint8_t>(v >> 24);
}

// Takes surface coordinates that are already clipped; nothing is checked here. The sum is signed
// 64-bit, so a negative pitch walks bottom-up rows correctly.
inline uint8_t* SurfacePixel(const SurfaceView& v, int64_t x, int64_t y) {
  return v.first + y * v.pitch + x * v.bytesPerPixel;
}

// V is the channel arithmetic type: uint32_t for channels of at most 8 bits, uint64_t for
// wider ones, whose products would not fit.
template <int B, typename V>
void BlendSurface(const SurfaceView& v, const ImageBuffer& keep, const ImageBuffer& flame,
                  int64_t ox, int64_t oy, const FlamePalette& palette, const OpacityTable& opacity,
                  ProgressMeter* meter) {
  const int32_t h = keep.height;
  const Span span = ClipToSurface(v, ox, oy, keep.width, h);
  // The progress counts every row of the plane, including those clipped away, so the line total
  // does not depend on where the plane lies.
  LineProgress progress(meter, h);
  ParallelRowsAfterReports(
      h, [&](int64_t y) { progress.BeforeLine(static_cast<int32_t>(y)); },
      [&](int64_t y0, int64_t y1) {
        for (int32_t y = static_cast<int32_t>(y0); y < y1; ++y) {
          // This has to come before SurfacePixel, which would otherwise form an address outside
          // the surface.
          if (y < span.y0 || y >= span.y1) continue;
          const uint8_t* k = RowAt(keep, y);
          const uint8_t* f = RowAt(flame, y);
          uint8_t* px = SurfacePixel(v, ox + span.x0, oy + y);
          for (int64_t x = span.x0; x < span.x1; ++x, px += B) {
            const uint32_t field = f[x];
            const V o = opacity.entries[field];
            // A shortcut that changes no result: at zero opacity the second mean is 255 * s / 255
            // = s. Flame value 0 has zero opacity in the built table, so pixels without flame are
            // not written at all.
            if (o == 0) continue;
            const V keepValue = k[x];
            // Indexed as an array below, which relies on blue, green and red being consecutive
            // bytes in BgrColor.
            const uint8_t* flameColor = &palette.entries[field].blue;
            const uint32_t pixel = LoadPixel<B>(px);
            uint32_t out = pixel & v.otherBits;
            for (int c = 0; c < 3; ++c) {
              const V s = static_cast<V>((pixel & v.mask[c]) >> v.shift[c]) << v.loss[c];
              const V pc = flameColor[c];
              // Keep 255 holds on to the surface and keep 0 gives the plain flame colour. Both
              // means truncate. With keep 51, flame 200 and surface 100 this gives (204 * 200 + 51
              // * 100) / 255 = 180; opacity 127 then gives (128 * 100 + 127 * 180) / 255 = 139.
              const V fc = keepValue != 0 ? ((255 - keepValue) * pc + keepValue * s) / 255 : pc;
              const V oc = ((255 - o) * s + o * fc) / 255;
              // Undoes the scaling and moves the channel back into place: 139 in a five-bit
              // channel is stored as 139 >> 3 = 17. The mask stops a channel from spilling into
              // its neighbours.
              out |= static_cast<uint32_t>((oc >> v.loss[c]) << v.shift[c]) & v.mask[c];
            }
            StorePixel<B>(px, out);
          }
        }
      });
}

// Channels that are whole bytes of the pixel (the usual 24- and 32-bit layouts) read and
// write those bytes directly: same values as the packed path, without shifting.
bool ByteChannels(const SurfaceView& v, int32_t offset[3]) {
  if (v.bytesPerPixel < 3) return false;
  for (int c = 0; c < 3; ++c) {
    // An absent channel also fails here, because its mask is 0 and not 0xFF, and so takes the
    // packed path. The offsets are complete only when the function returns true.
    if (v.mask[c] != 0xFFu << v.shift[c] || v.shift[c] % 8 != 0 ||
        v.shift[c] / 8 >= v.bytesPerPixel) {
      return false;
    }
    offset[c] = v.shift[c] / 8;
  }
  // Channels sharing a byte must take the packed path, which reads all three from the original
  // pixel. The byte path would blend that byte again on top of its own result.
  return offset[0] != offset[1] && offset[1] != offset[2] && offset[0] != offset[2];
}

// With blue, green and red in the first three bytes of the pixel the blend is the colour
// image's, whose vector rows it takes when `vectors` is set.
template <int B>
void BlendSurfaceBytes(const SurfaceView& v, const int32_t offset[3], const ImageBuffer& keep,
                       const ImageBuffer& flame, int64_t ox, int64_t oy,
                       const FlamePalette& palette, const OpacityTable& opacity, bool vectors,
                       ProgressMeter* meter) {
  const int32_t h = keep.height;
  const Span span = ClipToSurface(v, ox, oy, keep.width, h);
  LineProgress progress(meter, h);
  const int32_t ob = offset[0], og = offset[1], orr = offset[2];
  const bool imageOrder = vectors && ob == 0 && og == 1 && orr == 2;
  ParallelRowsAfterReports(
      h, [&](int64_t y) { progress.BeforeLine(static_cast<int32_t>(y)); },
      [&](int64_t y0, int64_t y1) {
        for (int32_t y = static_cast<int32_t>(y0); y < y1; ++y) {
          if (y < span.y0 || y >= span.y1) continue;
          const uint8_t* k = RowAt(keep, y);
          const uint8_t* f = RowAt(flame, y);
          uint8_t* px = SurfacePixel(v, ox + span.x0, oy + y);
          if (imageOrder) {
            // The planes are advanced to the span's start to match px, which already points there.
            // The count fits 32 bits because the span is no wider than the plane.
            blend_detail::BlendRowFast(k + span.x0, f + span.x0, px,
                                       static_cast<int32_t>(span.x1 - span.x0), B, palette,
                                       opacity);
            continue;
          }
          // Only the three channel bytes are written, so the fourth byte of a 32-bit pixel
          // survives without the otherBits step of the packed path.
          for (int64_t x = span.x0; x < span.x1; ++x, px += B) {
            const uint32_t o = opacity.entries[f[x]];
            if (o == 0) continue;
            const uint32_t kv = k[x];
            const BgrColor& pc = palette.entries[f[x]];
            auto blend = [&](uint8_t* byte, uint32_t flameByte) {
              const uint32_t s = *byte;
              const uint32_t fc = kv != 0 ? ((255 - kv) * flameByte + kv * s) / 255 : flameByte;
              *byte = static_cast<uint8_t>(((255 - o) * s + o * fc) / 255);
            };
            blend(px + ob, pc.blue);
            blend(px + og, pc.green);
            blend(px + orr, pc.red);
          }
        }
      });
}

// Rewrites the mask in place. Mask pixels that fall outside the surface keep their value, as there
// is no brightness to weight them by.
template <int B>
void ScanSurface(const SurfaceView& v, const ImageBuffer& mask, int64_t ox, int64_t oy) {
  const Span span = ClipToSurface(v, ox, oy, mask.width, mask.height);
  for (int64_t y = span.y0; y < span.y1; ++y) {
    uint8_t* m = RowAt(mask, static_cast<int32_t>(y));
    const uint8_t* px = SurfacePixel(v, ox + span.x0, oy + y);
    for (int64_t x = span.x0; x < span.x1; ++x, px += B) {
      if (m[x] == 0) continue;
      const uint32_t pixel = LoadPixel<B>(px);
      uint64_t sum = 0;
      for (int c = 0; c < 3; ++c) {
        sum += static_cast<uint64_t>((pixel & v.mask[c]) >> v.shift[c]) << v.loss[c];
      }
      // 765 is 3 * 255, so a white pixel with full byte channels leaves the mask value as it is.
      // Mask 200 over channels 255, 128 and 0 gives 200 * 383 / 765 = 100.
      uint64_t scaled = m[x] * sum / 765;
      // Channels wider than eight bits can push the result past 255, which would wrap in the
      // narrowing.
      m[x] = static_cast<uint8_t>(std::min<uint64_t>(scaled, 255));
    }
  }
}

// Accepts null and answers false. The stride test also turns away planes with a negative stride.
bool IsPlane(const ImageBuffer* plane) {
  return plane && plane->bitsPerPixel == 8 && IsAddressable(*plane) &&
         plane->stride >= plane->width;
}

}  // namespace

namespace {

HRESULT BlendIntoSurface(const ImageBuffer* keep, const ImageBuffer* flame, const PixelRect* rect,
                         const FlamePalette* palette, const OpacityTable* opacity,
                         PixelLock* surface, bool vectors, ProgressMeter* meter) {
  if (!keep || !flame || !palette || !opacity || !surface) return E_POINTER;
  // The blend runs over the keep plane's size and uses the same coordinates in the flame plane,
  // which may therefore be larger but not smaller. All arguments are checked before the lock, so
  // these returns leave nothing locked.
  if (!IsPlane(keep) || !IsPlane(flame) || flame->width < keep->width ||
      flame->height < keep->height) {
    return E_INVALIDARG;
  }
  SurfaceView view;
  HRESULT hr = LockSurface(surface, PixelAccess::kWrite, site::kSurfaceBlend, &view);
  if (FAILED(hr)) return hr;
  // Only the rectangle's corner counts, as the plane's place on the surface; the size comes from
  // the keep plane. Without a rectangle the plane sits at the origin.
  const int64_t ox = rect ? rect->left : 0;
  const int64_t oy = rect ? rect->top : 0;
  int32_t offset[3];
  const bool bytes = ByteChannels(view, offset);
  switch (view.bytesPerPixel) {
    case 2:
      // Two-byte pixels need no 64-bit variant: even a channel of all 16 bits gives at most 255 *
      // 65535 = 16711425 in a weighted sum.
      BlendSurface<2, uint32_t>(view, *keep, *flame, ox, oy, *palette, *opacity, meter);
      break;
    case 3:
      if (bytes) {
        BlendSurfaceBytes<3>(view, offset, *keep, *flame, ox, oy, *palette, *opacity, vectors,
                             meter);
      } else if (view.narrow) {
        BlendSurface<3, uint32_t>(view, *keep, *flame, ox, oy, *palette, *opacity, meter);
      } else {
        BlendSurface<3, uint64_t>(view, *keep, *flame, ox, oy, *palette, *opacity, meter);
      }
      break;
    // Four bytes per pixel, the one size left, since a successful lock promises 16 to 32 bits in
    // whole bytes.
    default:
      if (bytes) {
        BlendSurfaceBytes<4>(view, offset, *keep, *flame, ox, oy, *palette, *opacity, vectors,
                             meter);
      } else if (view.narrow) {
        BlendSurface<4, uint32_t>(view, *keep, *flame, ox, oy, *palette, *opacity, meter);
      } else {
        BlendSurface<4, uint64_t>(view, *keep, *flame, ox, oy, *palette, *opacity, meter);
      }
      break;
  }
  // Every branch of the switch ends here, which keeps the successful lock paired with exactly one
  // unlock.
  surface->Unlock();
  return S_OK;
}

}  // namespace

HRESULT CompositeFlamesToSurface(const ImageBuffer* keep, const ImageBuffer* flame,
                                 const PixelRect* rect, const FlamePalette* palette,
                                 const OpacityTable* opacity, PixelLock* surface,
                                 ProgressMeter* meter) {
  return BlendIntoSurface(keep, flame, rect, palette, opacity, surface, true, meter);
}

// Differs from CompositeFlamesToSurface only for surfaces with blue, green and red in the first
// three bytes, which go through the byte loop here and not the vector rows.
HRESULT blend_detail::CompositeFlamesToSurfaceScalar(const ImageBuffer* keep,
                                                     const ImageBuffer* flame,
                                                     const PixelRect* rect,
                                                     const FlamePalette* palette,
                                                     const OpacityTable* opacity,
                                                     PixelLock* surface, ProgressMeter* meter) {
  return BlendIntoSurface(keep, flame, rect, palette, opacity, surface, false, meter);
}

// The burnInside step of the surface pipeline, run before the flame field is generated from the
// mask. It takes its own read lock and releases it before returning; the final blend locks again.
HRESULT ScaleMaskBySurfaceBrightness(PixelLock* surface, const ImageBuffer* mask,
                                     const PixelRect* rect) {
  if (!surface || !mask) return E_POINTER;
  if (!IsPlane(mask)) return E_INVALIDARG;
  SurfaceView view;
  HRESULT hr = LockSurface(surface, PixelAccess::kRead, site::kSurfaceScan, &view);
  if (FAILED(hr)) return hr;
  const int64_t ox = rect ? rect->left : 0;
  const int64_t oy = rect ? rect->top : 0;
  // No narrow and wide variants are needed, because the scan sums and multiplies in 64 bits for
  // every layout.
  switch (view.bytesPerPixel) {
    case 2:
      ScanSurface<2>(view, *mask, ox, oy);
      break;
    case 3:
      ScanSurface<3>(view, *mask, ox, oy);
      break;
    default:
      ScanSurface<4>(view, *mask, ox, oy);
      break;
  }
  surface->Unlock();
  return S_OK;
}

}  // namespace lmx
