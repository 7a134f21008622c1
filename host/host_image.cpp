#include "host/host_image.h"

#include "host/host_unknown.h"
#include "platform/com.h"

namespace lmx::host {

LMX_HOST_QUERY(HostImage, IHostImage)
ULONG HostImage::AddRef() { return InterlockedIncrement(&refs_); }
ULONG HostImage::Release() {
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return n;
}

HRESULT HostImage::GetBuffer(ImageBuffer** buffer) {
  if (!buffer) return E_POINTER;
  buffer_ = picture_.Buffer();
  *buffer = &buffer_;
  return S_OK;
}

void HostImage::Assign(Picture picture) {
  picture_ = std::move(picture);
  buffer_ = picture_.Buffer();
}

}  // namespace lmx::host
