// The seam through which the computational core reports failures the user should see.
// The module installs its error reporter as the sink when it starts.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

namespace lmx {

// Reporting modules.
enum ReportSource : int32_t {
  kSourceImaging = 1,
  kSourceNoise = 2,
  kSourcePipelines = 3,
  kSourceEffect = 4,
  kSourceRipple = 5,
  kSourceFlameField = 6,
};

// Error classes: a failure code of the plug-in itself, or an HRESULT.
constexpr int32_t kErrorClassPlugin = 0;
constexpr int32_t kErrorClassHresult = 1;
constexpr int32_t kErrorOutOfMemory = 1;

using ReportSink = HRESULT (*)(void* context, int32_t errorClass, int32_t errorCode,
                               int32_t sourceId, int32_t sourceLine);

// Installs the sink and returns the previous one (null: reports are dropped).
ReportSink SetReportSink(ReportSink sink);

HRESULT ReportError(void* context, int32_t errorClass, int32_t errorCode, int32_t sourceId,
                    int32_t sourceLine);

// The common case: an allocation failed at a site.
inline void ReportOutOfMemory(int32_t sourceId, int32_t sourceLine) {
  ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, sourceId, sourceLine);
}

}  // namespace lmx
