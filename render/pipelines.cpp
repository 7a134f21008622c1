// The four burn pipelines: one stage sequence, and per target the brightness step of
// burnInside, the report sites, the meter's step count and the final blend.
#include "render/pipelines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "flame/flame_field.h"
#include "flame/random.h"
#include "flame/ripple.h"
#include "imaging/copy.h"
#include "imaging/filters.h"
#include "imaging/mask_ops.h"
#include "imaging/parallel.h"
#include "imaging/report_sites.h"
#include "imaging/scratch.h"
#include "render/composite.h"
#include "render/palette.h"

namespace lmx {

namespace {

int32_t SaturateInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

constexpr int32_t kStepSize = 100;

bool HasDepth(const ImageBuffer& image, int32_t a, int32_t b = -1, int32_t c = -1) {
  return image.bitsPerPixel == a || image.bitsPerPixel == b || image.bitsPerPixel == c;
}

// Host descriptors: a malformed descriptor is E_INVALIDARG, a depth the routine does not handle
// E_FAIL.
HRESULT CheckImage(const ImageBuffer* image, bool depthOk) {
  if (!image) return E_POINTER;
  if (!IsAddressable(*image)) return E_INVALIDARG;
  return depthOk ? S_OK : E_FAIL;
}

// The source is read over the whole rectangle, so the rectangle must lie inside it.
bool RectInside(const PixelRect& r, const ImageBuffer& image) {
  return r.left >= 0 && r.top >= 0 && r.right <= image.width && r.bottom <= image.height;
}

// The part of `rect` inside `image` and the plane view that matches it, for the stage
// routines that read an image which may be smaller than the rectangle. False when nothing of
// the rectangle lies inside.
bool ClipPlaneToImage(const PixelRect& rect, const ImageBuffer& plane, const ImageBuffer& image,
                      PixelRect* clipped, ImageBuffer* view) {
  *clipped = {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, image.width),
              std::min(rect.bottom, image.height)};
  if (RectIsEmpty(*clipped)) return false;
  *view = plane;
  view->bits = plane.bits + static_cast<ptrdiff_t>(clipped->top - rect.top) * plane.stride +
               (clipped->left - rect.left);
  view->width = RectWidth(*clipped);
  view->height = RectHeight(*clipped);
  return true;
}

struct Planes {
  ImageBuffer work;
  ImageBuffer shape;
  ImageBuffer flame;
};

// What sets one pipeline apart from the shared sequence.
struct PipelineTraits {
  int32_t steps;  // without burnInside; two fewer with it
  site::PlaneSites planeSites;
  bool buildsPalette;
  // The source is read again into shapePlane after the keep mask's blur, so that the blend
  // sees the title's own shape.
  bool refillsShape;
};

constexpr PipelineTraits kSurfaceTraits{8, site::kSurfacePlanes, true, false};
constexpr PipelineTraits kColorTraits{8, site::kColorPlanes, true, false};
constexpr PipelineTraits kShapeTraits{9, site::kShapePlanes, false, true};
constexpr PipelineTraits kRgbaTraits{8, site::kRgbaPlanes, true, true};

// The stage sequence. `brighten` weights workPlane by the target's brightness (burnInside);
// `finish` blends into the target and gives the run's result.
template <typename Brighten, typename Finish>
HRESULT RunPipeline(const PipelineTraits& traits, const ImageBuffer& source, const PixelRect& rect,
                    const FireParamRefs& params, int32_t quality, FramePosition frame,
                    ProgressHost* host, Brighten brighten, Finish finish) {
  // Copies: a host's block may leave the payloads unaligned.
  FireGlobalParams global;
  FireKeyParams key;
  std::memcpy(&global, params.global, sizeof global);
  std::memcpy(&key, params.key, sizeof key);
  const bool burnInside = global.burnInside != 0;

  ProgressMeter meter;
  meter.Open(host, 0, burnInside ? traits.steps - 2 : traits.steps, kStepSize, 1, 0, 0);
  SeedRandom(static_cast<uint32_t>(global.seed));
  if (RectIsEmpty(rect)) {
    meter.Close();
    return S_OK;
  }
  auto advance = [&meter] { meter.position += meter.stepSize; };

  const int32_t width = RectWidth(rect);
  const int32_t height = RectHeight(rect);
  const SIZE_T bytes = static_cast<SIZE_T>(width) * static_cast<SIZE_T>(height);

  // Declared in allocation order, so they are released last allocated first.
  HeapBlock workBits(bytes);
  if (!workBits) {
    ReportOutOfMemory(traits.planeSites.work);
    return E_OUTOFMEMORY;
  }
  Planes planes{};
  planes.work = MakePlaneDescriptor(source.format, width, height, workBits.get());
  CopyRectToBuffer(&source, &planes.work, &rect);

  HeapBlock shapeBits(bytes);
  if (!shapeBits) {
    ReportOutOfMemory(traits.planeSites.shape);
    return E_OUTOFMEMORY;
  }
  planes.shape = MakePlaneDescriptor(source.format, width, height, shapeBits.get());
  ParallelCopy(planes.shape.bits, planes.work.bits, bytes);

  HRESULT hr = S_OK;
  if (burnInside) {
    hr = brighten(planes.work);
    if (FAILED(hr)) return hr;
    advance();
    hr = StretchMaskLevels(&planes.work, &planes.shape, 5, &meter);
    if (FAILED(hr)) return hr;
    advance();
  }

  HeapBlock flameBits(bytes);
  if (!flameBits) {
    ReportOutOfMemory(traits.planeSites.flame);
    return E_OUTOFMEMORY;
  }
  planes.flame = MakePlaneDescriptor(source.format, width, height, flameBits.get());
  ParallelCopy(planes.flame.bits, planes.work.bits, bytes);

  const int32_t reach = FlameReach(source.width, source.height, key.strength);
  const int32_t flickerPhase = FlickerPhase(frame.index, frame.count);
  const int32_t wavePhase = WavePhase(frame.index, frame.count);

  hr = GenerateFlameField(&planes.work, &planes.flame, key.direction, reach, flickerPhase, &meter);
  if (FAILED(hr)) return hr;
  advance();
  hr = BoxBlurMask(&planes.flame, &planes.work, 3, &meter);
  if (FAILED(hr)) return hr;
  advance();
  hr = ApplyRipple(&planes.work, &planes.flame, key.waveLength, key.amplitude, key.rippleScale, 1,
                   wavePhase, quality, &meter);
  if (FAILED(hr)) return hr;

  FlamePalette palette;
  OpacityTable opacity;
  if (traits.buildsPalette) {
    BuildFlamePalette(key.insideColor, key.middleColor, key.outsideColor, &palette);
  }
  advance();
  BuildOpacityTable(key.opacity, &opacity);

  if (burnInside) {
    ParallelFill(planes.work.bits, 0, bytes);
  } else {
    const int32_t window = SaturateInt32(2 * static_cast<int64_t>(global.softEdge) + 1);
    hr = ErodeMask(&planes.shape, &planes.work, window, &meter);
    if (FAILED(hr)) return hr;
    advance();
    hr = ThresholdMask(&planes.work, 248, &meter);
    if (FAILED(hr)) return hr;
    advance();
    if (global.softEdge > 0) {
      hr = BoxBlurMask(&planes.work, &planes.shape, global.softEdge, &meter);
      if (FAILED(hr)) return hr;
      // The blurred mask is the keep plane from here on: the planes trade places rather than
      // copy, and the shape plane, no longer needed or read again, holds the eroded mask.
      std::swap(planes.work, planes.shape);
      if (traits.refillsShape) CopyRectToBuffer(&source, &planes.shape, &rect);
    }
    advance();
    hr = CombineMasks(&planes.flame, &planes.work, kCombineMultiply, &meter);
    if (FAILED(hr)) return hr;
    advance();
  }

  return finish(planes, palette, opacity, meter);
}

// Null pointers in the shared arguments, the source's descriptor and depth, and the
// rectangle against the source.
HRESULT CheckShared(const ImageBuffer* source, const PixelRect* rect, const FireParamRefs* params,
                    bool depthOk) {
  if (!rect || !params || !params->global || !params->key) return E_POINTER;
  HRESULT hr = CheckImage(source, depthOk);
  if (FAILED(hr)) return hr;
  if (!RectIsEmpty(*rect) && !RectInside(*rect, *source)) return E_INVALIDARG;
  return S_OK;
}

bool BurnsInside(const FireParamRefs& params) {
  FireGlobalParams global;
  std::memcpy(&global, params.global, sizeof global);
  return global.burnInside != 0;
}

}  // namespace

int32_t FlameReach(int32_t width, int32_t height, int32_t strength) {
  const int64_t area = static_cast<int64_t>(width) * height;
  const int64_t s = area > 0 ? static_cast<int64_t>(std::sqrt(static_cast<double>(area))) : 0;
  const int32_t reach = SaturateInt32(static_cast<int64_t>(strength) * s / 200);
  return reach <= 5 ? 5 : reach;
}

HRESULT RenderSurfaceBurn(const ImageBuffer* source, const PixelRect* rect,
                          const FireParamRefs* params, int32_t quality, FramePosition frame,
                          PixelLock* surface, ProgressHost* host) {
  HRESULT hr = CheckShared(source, rect, params, source && HasDepth(*source, 8, 24, 32));
  if (FAILED(hr)) return hr;
  if (!surface) return E_POINTER;
  const PixelRect r = *rect;
  return RunPipeline(
      kSurfaceTraits, *source, r, *params, quality, frame, host,
      [&](const ImageBuffer& work) { return ScaleMaskBySurfaceBrightness(surface, &work, &r); },
      [&](Planes& p, const FlamePalette& palette, const OpacityTable& opacity,
          ProgressMeter& meter) {
        return CompositeFlamesToSurface(&p.work, &p.flame, &r, &palette, &opacity, surface, &meter);
      });
}

HRESULT RenderColorImageBurn(const ImageBuffer* source, const PixelRect* rect,
                             const FireParamRefs* params, int32_t quality, FramePosition frame,
                             const ImageBuffer* target, ProgressHost* host) {
  HRESULT hr = CheckShared(source, rect, params, source && HasDepth(*source, 8, 24, 32));
  if (FAILED(hr)) return hr;
  hr = CheckImage(target, target && HasDepth(*target, 24, 32));
  if (FAILED(hr)) return hr;
  const PixelRect r = *rect;
  return RunPipeline(
      kColorTraits, *source, r, *params, quality, frame, host,
      [&](const ImageBuffer& work) {
        PixelRect clipped;
        ImageBuffer view;
        if (ClipPlaneToImage(r, work, *target, &clipped, &view)) {
          ScaleMaskByBrightness(target, &view, &clipped);
        }
        return S_OK;
      },
      [&](Planes& p, const FlamePalette& palette, const OpacityTable& opacity,
          ProgressMeter& meter) {
        return CompositeFlamesToImage(&p.work, &p.flame, &r, &palette, &opacity, target, &meter);
      });
}

HRESULT RenderShapeImageBurn(const ImageBuffer* shape, const ImageBuffer* color,
                             const PixelRect* rect, const FireParamRefs* params, int32_t quality,
                             FramePosition frame, ProgressHost* host) {
  // The shape image is source and target at once.
  HRESULT hr = CheckShared(shape, rect, params, shape && HasDepth(*shape, 8));
  if (FAILED(hr)) return hr;
  const bool burnInside = BurnsInside(*params);
  if (burnInside) {
    hr = CheckImage(color, color && HasDepth(*color, 24, 32));
    if (FAILED(hr)) return hr;
  }
  const PixelRect r = *rect;
  return RunPipeline(
      kShapeTraits, *shape, r, *params, quality, frame, host,
      [&](const ImageBuffer& work) {
        PixelRect clipped;
        ImageBuffer view;
        if (ClipPlaneToImage(r, work, *color, &clipped, &view)) {
          ScaleMaskByBrightness(color, &view, &clipped);
        }
        return S_OK;
      },
      [&](Planes& p, const FlamePalette&, const OpacityTable& opacity, ProgressMeter& meter) {
        HRESULT result = RemapMask(&p.flame, opacity.entries, &meter);
        if (FAILED(result)) return result;
        meter.position += meter.stepSize;
        result = CompositeFlameCoverage(&p.shape, &p.flame, &p.work, &meter);
        if (FAILED(result)) return result;
        CopyBufferToRect(&p.work, shape, &r);
        return result;
      });
}

HRESULT RenderRgbaImageBurn(const ImageBuffer* image, const ImageBuffer* backdrop,
                            const PixelRect* rect, const FireParamRefs* params, int32_t quality,
                            FramePosition frame, ProgressHost* host) {
  HRESULT hr = CheckShared(image, rect, params, image && HasDepth(*image, 32));
  if (FAILED(hr)) return hr;
  const bool burnInside = BurnsInside(*params);
  if (burnInside) {
    hr = CheckImage(backdrop, backdrop && HasDepth(*backdrop, 24));
    if (FAILED(hr)) return hr;
  }
  const PixelRect r = *rect;
  return RunPipeline(
      kRgbaTraits, *image, r, *params, quality, frame, host,
      [&](const ImageBuffer& work) {
        PixelRect clipped;
        ImageBuffer view;
        if (ClipPlaneToImage(r, work, *backdrop, &clipped, &view)) {
          ScaleMaskByBlendedBrightness(image, backdrop, &view, &clipped);
        }
        return S_OK;
      },
      [&](Planes& p, const FlamePalette& palette, const OpacityTable& opacity,
          ProgressMeter& meter) {
        return CompositeFlamesRgba(&p.work, &p.flame, &p.shape, image, &r, &palette, &opacity,
                                   &meter);
      });
}

}  // namespace lmx
