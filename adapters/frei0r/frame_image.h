// A host image that lends the effect a picture the adapter keeps: the effect burns the
// picture in place instead of into an image of its own that is copied back afterwards.
#pragma once

#include "abi/interfaces.h"
#include "media/picture.h"
#include "platform/com.h"

namespace lmx::frei0r {

class FrameImage final : public IHostImage {
 public:
  // The picture must stay where it is (neither resized nor destroyed) while the effect
  // holds the image.
  void Lend(host::Picture& picture) { buffer_ = picture.Buffer(); }

  STDMETHOD(QueryInterface)(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *object = static_cast<IHostImage*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Owned by the filter: references are only counted.
  STDMETHOD_(ULONG, AddRef)() override { return InterlockedIncrement(&refs_); }
  STDMETHOD_(ULONG, Release)() override { return InterlockedDecrement(&refs_); }
  STDMETHOD(GetBuffer)(ImageBuffer** buffer) override {
    if (!buffer) return E_POINTER;
    handed_ = buffer_;
    *buffer = &handed_;
    return S_OK;
  }

 private:
  volatile LONG refs_ = 1;
  ImageBuffer buffer_{};
  ImageBuffer handed_{};  // the copy the effect sees, so that it cannot change ours
};

}  // namespace lmx::frei0r
