// The pictures of the frame being rendered, handed to the effect in the roles it asks for.
#pragma once

#include <cstdint>

#include "abi/interfaces.h"
#include "host/host_unknown.h"
#include "host/surface_packing.h"
#include "media/picture.h"
#include "platform/surface.h"

namespace lmx::host {

// The pictures of the frame, in the roles the effect asks for. An empty picture is a role
// the host has nothing for: filling it fails with E_FAIL.
class RenderSource final : public IRenderSource {
 public:
  LMX_HOST_OWNED_UNKNOWN
  STDMETHOD(FillSurface)(IDirectDrawSurface* surface) override;
  STDMETHOD(FillColorImage)(IHostImage* image) override;
  STDMETHOD(FillShapeImage)(IHostImage* image) override;
  STDMETHOD(FillRgbaImage)(IHostImage* image) override;
  STDMETHOD(FillBackdropImage)(IHostImage* image) override;
  STDMETHOD(GetTitleRect)(PixelRect* rect) override;

  Picture shape;           // the title's coverage (8 bits, or a picture whose plane is the shape)
  Picture colour;          // the frame's colour picture (24 or 32 bits)
  Picture rgba;            // the title with alpha = coverage (32 bits)
  Picture backdrop;        // what lies behind the title (24 bits)
  Picture surfacePicture;  // what FillSurface packs
  SurfaceLayout surfaceLayout = SurfaceLayout::k32;
  PixelRect titleRect{};

 private:
  volatile LONG refs_ = 1;
};

// The bounding box of the non-zero plane (8-bit values, else the alpha of 32 bits, else the
// first byte); empty at 0,0 when the plane is all zero.
PixelRect PlaneBounds(const Picture& picture);

}  // namespace lmx::host
