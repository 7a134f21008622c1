// A picture lent to the effect as an image; deleted by its last Release.
#pragma once

#include <cstdint>

#include "abi/interfaces.h"
#include "media/picture.h"

namespace lmx::host {

class HostImage final : public IHostImage {
 public:
  HostImage() = default;
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(GetBuffer)(ImageBuffer** buffer) override;

  bool IsEmpty() const { return picture_.Empty(); }
  // Replaces the pixels; the descriptor follows.
  void Assign(Picture picture);
  const Picture& picture() const { return picture_; }
  Picture& picture() { return picture_; }

 private:
  ~HostImage() = default;
  volatile LONG refs_ = 1;
  Picture picture_;
  ImageBuffer buffer_{};
};

}  // namespace lmx::host
