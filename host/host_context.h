// What the effect asks of the host: images, progress, the quality, and messages for the user.
#pragma once

#include <cstdint>

#include "abi/interfaces.h"
#include "console/progress_display.h"
#include "host/host_unknown.h"

namespace lmx::host {

class HostContext final : public IHostContext {
 public:
  LMX_HOST_OWNED_UNKNOWN
  STDMETHOD(CreateImage)(IHostImage** image) override;
  STDMETHOD(GetQuality)(int32_t* quality) override;
  STDMETHOD(GetColorQuality)(int32_t* quality) override;
  STDMETHOD(CreateProgress)
  (IHostProgress** progress, int32_t units, int32_t cancellable, int32_t reserved) override;
  STDMETHOD(ShowRangeError)
  (HWND panel, int32_t controlId, int32_t min, int32_t max, int32_t value) override;
  STDMETHOD(ShowMessage)
  (const WCHAR* text, uint32_t iconFlags, int32_t sourceId, int32_t sourceLine) override;

  int32_t quality = 3;
  ProgressDisplay* display = nullptr;  // none: progress objects report nowhere
  int messagesShown = 0;

 private:
  volatile LONG refs_ = 1;
};

}  // namespace lmx::host
