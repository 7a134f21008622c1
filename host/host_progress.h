// Progress the effect reports for one stage, shown on the host's display; a stop the user
// asked for reaches the effect as a cancel. Deleted by its last Release.
#pragma once

#include <cstdint>

#include "abi/interfaces.h"
#include "console/progress_display.h"

namespace lmx::host {

class HostProgress final : public IHostProgress {
 public:
  HostProgress(ProgressDisplay* display, int32_t units, bool cancellable);
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(Report)(int32_t position, int32_t* cancelFlag) override;

 private:
  ~HostProgress() = default;
  volatile LONG refs_ = 1;
  ProgressDisplay* display_;
  int32_t units_;
  bool cancellable_;
};

}  // namespace lmx::host
