#include "host/host_context.h"

#include <cstdio>
#include <string>

#include "host/host_image.h"
#include "host/host_progress.h"
#include "platform/com.h"
#include "platform/strings.h"

namespace lmx::host {

namespace {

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

LMX_HOST_QUERY(HostContext, IHostContext)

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

}  // namespace lmx::host
