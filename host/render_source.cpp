#include "host/render_source.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "host/host_image.h"
#include "platform/com.h"

namespace lmx::host {

LMX_HOST_QUERY(RenderSource, IRenderSource)

namespace {

// Fills a host image with a picture: an empty image takes the picture as it is; an image
// that already has pixels keeps its size and depth and receives what overlaps.
HRESULT FillImage(const Picture& picture, IHostImage* image, int32_t emptyDepth) {
  if (!image) return E_POINTER;
  if (picture.Empty()) return E_FAIL;
  ImageBuffer* buffer = nullptr;
  HRESULT hr = image->GetBuffer(&buffer);
  if (FAILED(hr)) return hr;
  if (!buffer) return E_POINTER;
  // An image that already shows the picture's own pixels (a host that lends the effect its
  // frame) has nothing to receive.
  if (buffer->bits == picture.pixels.data() && buffer->width == picture.width &&
      buffer->height == picture.height && buffer->bitsPerPixel == picture.bitsPerPixel &&
      buffer->stride == picture.Stride()) {
    return S_OK;
  }
  // Only the host's own images can be reallocated; the effect only hands those back.
  auto* own = static_cast<HostImage*>(image);
  if (buffer->bits == nullptr || buffer->width == 0 || buffer->height == 0) {
    own->Assign(emptyDepth == 0 || emptyDepth == picture.bitsPerPixel
                    ? picture
                    : ConvertPicture(picture, emptyDepth));
    return S_OK;
  }
  if (!IsAddressable(*buffer) ||
      (buffer->bitsPerPixel != 8 && buffer->bitsPerPixel != 24 && buffer->bitsPerPixel != 32)) {
    return E_INVALIDARG;
  }
  const Picture converted = ConvertPicture(picture, buffer->bitsPerPixel);
  const int32_t w = std::min(buffer->width, converted.width);
  const int32_t h = std::min(buffer->height, converted.height);
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(RowAt(*buffer, y), converted.Row(y),
                static_cast<size_t>(w) * converted.BytesPerPixel());
  }
  return S_OK;
}

}  // namespace

HRESULT RenderSource::FillSurface(IDirectDrawSurface* surface) {
  if (!surface) return E_POINTER;
  if (surfacePicture.Empty()) return E_FAIL;
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  HRESULT hr = surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
  if (FAILED(hr)) return hr;
  PackSurfacePixels(surfacePicture, surfaceLayout, static_cast<uint8_t*>(desc.lpSurface),
                    desc.lPitch, static_cast<int32_t>(desc.dwWidth),
                    static_cast<int32_t>(desc.dwHeight));
  return surface->Unlock(desc.lpSurface);
}

HRESULT RenderSource::FillColorImage(IHostImage* image) { return FillImage(colour, image, 0); }
HRESULT RenderSource::FillShapeImage(IHostImage* image) { return FillImage(shape, image, 0); }
HRESULT RenderSource::FillRgbaImage(IHostImage* image) { return FillImage(rgba, image, 32); }
HRESULT RenderSource::FillBackdropImage(IHostImage* image) {
  return FillImage(backdrop, image, 24);
}

HRESULT RenderSource::GetTitleRect(PixelRect* rect) {
  if (!rect) return E_POINTER;
  *rect = titleRect;
  return S_OK;
}

PixelRect PlaneBounds(const Picture& picture) {
  PixelRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  const int32_t bytes = picture.BytesPerPixel();
  const int32_t offset = picture.bitsPerPixel == 32 ? 3 : 0;
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.Row(y);
    for (int32_t x = 0; x < picture.width; ++x) {
      if (row[static_cast<size_t>(x) * bytes + offset] == 0) continue;
      r.left = std::min(r.left, x);
      r.right = std::max(r.right, x + 1);
      r.top = std::min(r.top, y);
      r.bottom = std::max(r.bottom, y + 1);
    }
  }
  if (r.right < r.left) return PixelRect{0, 0, 0, 0};
  return r;
}

}  // namespace lmx::host
