#include "host/host_objects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/com.h"
#include "platform/strings.h"

namespace lmx::host {

namespace {
bool IsUnknown(REFIID iid) { return IsEqualGUID(iid, IID_IUnknown); }

std::string Utf8(const WCHAR* text) {
  if (!text) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}
}  // namespace

// ---- HostImage ----

HRESULT HostImage::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsUnknown(iid)) {
    *object = static_cast<IHostImage*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}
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

// ---- HostProgress ----

HostProgress::HostProgress(ProgressDisplay* display, int32_t units, bool cancellable)
    : display_(display), units_(units), cancellable_(cancellable) {}

HRESULT HostProgress::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsUnknown(iid)) {
    *object = static_cast<IHostProgress*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}
ULONG HostProgress::AddRef() { return InterlockedIncrement(&refs_); }
ULONG HostProgress::Release() {
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return n;
}

HRESULT HostProgress::Report(int32_t position, int32_t* cancelFlag) {
  if (display_ && units_ > 0) display_->Inside(static_cast<double>(position) / units_);
  if (cancelFlag && cancellable_ && Interrupted()) *cancelFlag = 1;
  return S_OK;
}

// ---- Host-owned objects: IUnknown only ----

#define LMX_HOST_QUERY(Class, Interface)                     \
  HRESULT Class::QueryInterface(REFIID iid, void** object) { \
    if (!object) return E_POINTER;                           \
    if (IsUnknown(iid)) {                                    \
      *object = static_cast<Interface*>(this);               \
      AddRef();                                              \
      return S_OK;                                           \
    }                                                        \
    *object = nullptr;                                       \
    return E_NOINTERFACE;                                    \
  }

LMX_HOST_QUERY(HostContext, IHostContext)
LMX_HOST_QUERY(ClipInfo, IClipInfo)
LMX_HOST_QUERY(ParamBlockHolder, IParamBlockHolder)
LMX_HOST_QUERY(ParamStore, IParamStore)
LMX_HOST_QUERY(RenderSource, IRenderSource)

// ---- HostContext ----

HRESULT HostContext::CreateImage(IHostImage** image) {
  if (!image) return E_POINTER;
  *image = new HostImage();
  return S_OK;
}

HRESULT HostContext::GetQuality(int32_t* q) {
  if (!q) return E_POINTER;
  *q = quality;
  return S_OK;
}

HRESULT HostContext::GetColorQuality(int32_t* q) { return GetQuality(q); }

HRESULT HostContext::CreateProgress(IHostProgress** progress, int32_t units, int32_t cancellable,
                                    int32_t) {
  if (!progress) return E_POINTER;
  *progress = new HostProgress(display, units, cancellable != 0);
  return S_OK;
}

HRESULT HostContext::ShowRangeError(HWND, int32_t controlId, int32_t min, int32_t max,
                                    int32_t value) {
  std::fprintf(stderr, "lmxfire: control %d: %d is outside %d to %d\n", controlId, value, min, max);
  ++messagesShown;
  return S_OK;
}

HRESULT HostContext::ShowMessage(const WCHAR* text, uint32_t iconFlags, int32_t sourceId,
                                 int32_t sourceLine) {
  if (display) display->Finish();
  std::fprintf(stderr, "lmxfire: %s: %s (source %d, line %d)\n",
               iconFlags == MB_ICONWARNING ? "warning" : "error", Utf8(text).c_str(), sourceId,
               sourceLine);
  ++messagesShown;
  return S_OK;
}

// ---- ClipInfo ----

void ClipInfo::SetFrameSize(int32_t width, int32_t height) {
  description_.width = width;
  description_.height = height;
}

HRESULT ClipInfo::GetFrameSize(FrameDescription** frame) {
  if (!frame) return E_POINTER;
  *frame = &description_;
  return S_OK;
}

HRESULT ClipInfo::GetCurrentFrame(int32_t* frame) {
  if (!frame) return E_POINTER;
  *frame = currentFrame;
  return S_OK;
}

HRESULT ClipInfo::GetFrameCount(int32_t* count) {
  if (!count) return E_POINTER;
  *count = frameCount;
  return S_OK;
}

// ---- ParamBlockHolder ----

// A fresh holder has room for a header only; the effect grows it.
ParamBlockHolder::ParamBlockHolder() : bytes_(sizeof(ParamBlock), 0) {}

HRESULT ParamBlockHolder::GetBlock(ParamBlock** block) {
  if (!block) return E_POINTER;
  *block = reinterpret_cast<ParamBlock*>(bytes_.data());
  return S_OK;
}

HRESULT ParamBlockHolder::GetSize(uint32_t* size) {
  if (!size) return E_POINTER;
  *size = static_cast<uint32_t>(bytes_.size());
  return S_OK;
}

HRESULT ParamBlockHolder::SetSize(uint32_t size) {
  // Blocks are a few dozen bytes; anything huge is a mistake, not a request.
  if (size < sizeof(ParamBlock) || size > (1u << 20)) return E_INVALIDARG;
  std::vector<uint8_t> moved(size, 0);
  std::memcpy(moved.data(), bytes_.data(), std::min<size_t>(size, bytes_.size()));
  bytes_.swap(moved);  // a new address, as a real reallocation may give
  return S_OK;
}

uint8_t* ParamBlockHolder::Payload(uint32_t* available) {
  ParamBlock header;
  std::memcpy(&header, bytes_.data(), sizeof header);
  if (header.dataOffset > bytes_.size()) return nullptr;
  *available = static_cast<uint32_t>(bytes_.size() - header.dataOffset);
  return bytes_.data() + header.dataOffset;
}

// ---- ParamStore ----

ParamStore::Instance* ParamStore::Find(int32_t instanceId) {
  auto it = instances_.find(instanceId);
  return it == instances_.end() ? nullptr : &it->second;
}

HRESULT ParamStore::AddInstance(int32_t instanceId, IImagePlugin* effect) {
  if (!effect) return E_POINTER;
  Instance& in = instances_[instanceId];
  in.effect = effect;
  in.global = std::make_unique<ParamBlockHolder>();
  auto key = std::make_unique<ParamBlockHolder>();
  HRESULT hr = effect->GetDefaultBlocks(in.global.get(), key.get());
  if (FAILED(hr)) {
    instances_.erase(instanceId);
    return hr;
  }
  in.current = key.get();
  in.keys[0] = std::move(key);
  in.between = std::make_unique<ParamBlockHolder>();
  return S_OK;
}

ParamBlockHolder* ParamStore::Global(int32_t instanceId) {
  Instance* in = Find(instanceId);
  return in ? in->global.get() : nullptr;
}

std::vector<int32_t> ParamStore::KeyFrames(int32_t instanceId) {
  std::vector<int32_t> frames;
  if (Instance* in = Find(instanceId)) {
    for (const auto& [frame, holder] : in->keys) frames.push_back(frame);
  }
  return frames;
}

HRESULT ParamStore::KeyAt(int32_t instanceId, int32_t frame, ParamBlockHolder** key) {
  Instance* in = Find(instanceId);
  if (!in || !key) return E_INVALIDARG;
  auto it = in->keys.find(frame);
  if (it == in->keys.end()) {
    // The effect writes a new key frame; a scratch global keeps the real one untouched.
    auto created = std::make_unique<ParamBlockHolder>();
    ParamBlockHolder scratch;
    HRESULT hr = in->effect->GetDefaultBlocks(&scratch, created.get());
    if (FAILED(hr)) return hr;
    it = in->keys.emplace(frame, std::move(created)).first;
  }
  *key = it->second.get();
  return S_OK;
}

HRESULT ParamStore::PrepareFrame(int32_t instanceId, int32_t frame) {
  Instance* in = Find(instanceId);
  if (!in || in->keys.empty()) return E_INVALIDARG;
  in->currentFrame = frame;
  auto after = in->keys.lower_bound(frame);
  if (after != in->keys.end() && after->first == frame) {
    in->current = after->second.get();
    return S_OK;
  }
  if (after == in->keys.begin()) {
    in->current = after->second.get();
    return S_OK;
  }
  auto before = std::prev(after);
  if (after == in->keys.end()) {
    in->current = before->second.get();
    return S_OK;
  }
  // The header comes from the earlier key; the effect blends the payload.
  in->between->CopyFrom(*before->second);
  const float t =
      static_cast<float>(frame - before->first) / static_cast<float>(after->first - before->first);
  HRESULT hr = in->effect->InterpolateBlocks(nullptr, before->second.get(), after->second.get(), t,
                                             in->between.get());
  if (FAILED(hr)) return hr;
  in->current = in->between.get();
  return S_OK;
}

HRESULT ParamStore::GetBlocks(int32_t instanceId, IParamBlockHolder** global,
                              IParamBlockHolder** key) {
  if (!global || !key) return E_POINTER;
  Instance* in = Find(instanceId);
  if (!in) {
    *global = nullptr;
    *key = nullptr;
    return E_INVALIDARG;
  }
  *global = in->global.get();
  *key = in->current;
  return S_OK;
}

HRESULT ParamStore::BeginEdit(int32_t instanceId, IParamBlockHolder** global,
                              IParamBlockHolder** key) {
  Instance* in = Find(instanceId);
  if (!in) return E_INVALIDARG;
  if (global) *global = in->global.get();
  if (key) {
    // Editing a frame between keys makes it a key frame of its own.
    if (in->current == in->between.get()) {
      auto made = std::make_unique<ParamBlockHolder>();
      made->CopyFrom(*in->between);
      in->current = made.get();
      in->keys[in->currentFrame] = std::move(made);
    }
    *key = in->current;
  }
  return S_OK;
}

HRESULT ParamStore::EndEdit(int32_t instanceId, IParamBlockHolder*, IParamBlockHolder*) {
  return Find(instanceId) ? S_OK : E_INVALIDARG;
}

// ---- RenderSource ----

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
