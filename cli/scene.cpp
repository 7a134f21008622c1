#include "cli/scene.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cli/picture_scale.h"
#include "host/png_codec.h"
#include "host/title_renderer.h"

namespace lmx::cli {

namespace {

// Copies a picture centred onto `frame` (of the same depth), cropping what does not fit.
void Place(const host::Picture& picture, host::Picture* frame) {
  const int32_t bytes = picture.BytesPerPixel();
  const int32_t dx = (frame->width - picture.width) / 2, dy = (frame->height - picture.height) / 2;
  for (int32_t y = 0; y < picture.height; ++y) {
    const int32_t ty = y + dy;
    if (ty < 0 || ty >= frame->height) continue;
    for (int32_t x = 0; x < picture.width; ++x) {
      const int32_t tx = x + dx;
      if (tx < 0 || tx >= frame->width) continue;
      std::copy_n(picture.Row(y) + static_cast<size_t>(x) * bytes, bytes,
                  frame->Row(ty) + static_cast<size_t>(tx) * bytes);
    }
  }
}

// A picture centred in a width x height frame of nothing, cropping what does not fit.
host::Picture Centred(const host::Picture& picture, int32_t width, int32_t height) {
  host::Picture out(width, height, picture.bitsPerPixel);
  Place(picture, &out);
  return out;
}

}  // namespace

bool BuildScene(const RenderOptions& o, host::RenderSource* source, std::string* error,
                std::string* warning) {
  const int32_t w = o.width, h = o.height;
  // Coverage and the title's own colours.
  host::Picture coverage;
  host::Picture titleColours(w, h, 24);
  if (!o.titleImage.empty()) {
    host::Picture title;
    if (!host::ReadPngFile(o.titleImage, &title, error)) return false;
    const host::Picture placed = Centred(title, w, h);
    coverage = host::Picture(w, h, 8);
    const host::Picture rgb = host::ConvertPicture(placed, 24);
    titleColours = rgb;
    if (placed.bitsPerPixel == 32) {
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) coverage.Row(y)[x] = placed.Row(y)[4 * x + 3];
      }
    } else {
      coverage = host::ConvertPicture(placed, 8);
    }
  } else {
    if (!host::RenderTitle(o.title, w, h, &coverage, error, warning)) return false;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = titleColours.Row(y);
      for (int32_t x = 0; x < w; ++x) std::copy_n(o.titleColour, 3, row + 3 * x);
    }
  }
  // Background.
  host::Picture background(w, h, 24);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = background.Row(y);
    for (int32_t x = 0; x < w; ++x) std::copy_n(o.background, 3, row + 3 * x);
  }
  if (!o.backgroundImage.empty()) {
    host::Picture picture;
    if (!host::ReadPngFile(o.backgroundImage, &picture, error)) return false;
    picture = host::ConvertPicture(picture, 24);
    if (o.fit != Fit::kCenter && (picture.width != w || picture.height != h)) {
      // Covering the frame (fill) or inside it (fit), the aspect ratio kept.
      const double sx = static_cast<double>(w) / picture.width;
      const double sy = static_cast<double>(h) / picture.height;
      const double scale = o.fit == Fit::kFill ? std::max(sx, sy) : std::min(sx, sy);
      const int32_t sw =
          std::max<int32_t>(1, static_cast<int32_t>(std::lround(picture.width * scale)));
      const int32_t sh =
          std::max<int32_t>(1, static_cast<int32_t>(std::lround(picture.height * scale)));
      host::Picture scaled;
      if (!ScalePicture(picture, sw, sh, &scaled, error)) return false;
      picture = std::move(scaled);
    }
    Place(picture, &background);
  }
  // The title over the background, and the title with its coverage as alpha.
  host::Picture composite(w, h, 24), rgba(w, h, 32);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* c = coverage.Row(y);
    const uint8_t* t = titleColours.Row(y);
    const uint8_t* b = background.Row(y);
    uint8_t* out = composite.Row(y);
    uint8_t* a = rgba.Row(y);
    for (int32_t x = 0; x < w; ++x) {
      const int k = c[x];
      for (int ch = 0; ch < 3; ++ch) {
        out[3 * x + ch] =
            static_cast<uint8_t>((t[3 * x + ch] * k + b[3 * x + ch] * (255 - k) + 127) / 255);
        a[4 * x + ch] = t[3 * x + ch];
      }
      a[4 * x + 3] = static_cast<uint8_t>(k);
    }
  }
  // Only the roles the target reads, as burn fills them: at 4K each other one would be tens of
  // megabytes in every process of the render.
  source->titleRect = host::PlaneBounds(coverage);
  switch (o.target) {
    case Target::kColor:
    case Target::kShape:
      source->colour = o.depth == 32 ? host::ConvertPicture(composite, 32) : std::move(composite);
      source->shape = std::move(coverage);
      break;
    case Target::kRgba:
      source->rgba = std::move(rgba);
      source->backdrop = std::move(background);
      break;
    default:
      source->shape = std::move(coverage);
      source->surfacePicture = std::move(composite);
      break;
  }
  return true;
}

}  // namespace lmx::cli
