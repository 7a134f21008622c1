// The module-wide error reporter: every failure the user should hear of ends here, and goes
// to the host's error service and, once the host gave its context, to the host's display.
#pragma once

#include <cstdint>

#include "abi/interfaces.h"
#include "platform/memory.h"

namespace lmx {

// One per module. Apartment thread; not guarded.
class ErrorReporter : public SeamAllocated {
 public:
  // Hands the record to the service (created on first use) or the host; S_OK when the report
  // is dropped.
  HRESULT Deliver(const ErrorRecord* record);

  IErrorService* service = nullptr;     // owned
  IHostContext* hostContext = nullptr;  // borrowed; the last SetHostContext of any effect
  int32_t shownOnce = 0;                // set after one failed attempt to create the service
  int32_t fallbackStringId = 0;         // 102 once a host context was set
  // Whether this reporter's CoInitialize needs its CoUninitialize at module end.
  bool comInitialized = false;

 private:
  HRESULT ShowFallback(const ErrorRecord* record);
};

// Module start: creates the reporter (null when it cannot be allocated; reports are then
// dropped) and installs ReportModuleError as the sink of lmx::ReportError.
ErrorReporter* CreateErrorReporter();
// Module end: releases the service, uninitialises COM once, deletes the reporter.
void DestroyErrorReporter();
ErrorReporter* TheErrorReporter();

// SetHostContext of an effect object: messages go to this host from now on.
void SetReporterHostContext(IHostContext* context, int32_t fallbackStringId);
// An effect object going away takes its host context with it, if it is still the one in use.
void ClearReporterHostContext(IHostContext* ifStillThis);

// ReportError of the module: the record with the effect's name, delivered by the reporter.
HRESULT ReportModuleError(void* context, int32_t errorClass, int32_t errorCode, int32_t sourceId,
                          int32_t sourceLine);

}  // namespace lmx
