#include "host/host_progress.h"

#include "console/interrupt.h"
#include "host/host_unknown.h"
#include "platform/com.h"

namespace lmx::host {

HostProgress::HostProgress(ProgressDisplay* display, int32_t units, bool cancellable)
    : display_(display), units_(units), cancellable_(cancellable) {}

LMX_HOST_QUERY(HostProgress, IHostProgress)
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

}  // namespace lmx::host
