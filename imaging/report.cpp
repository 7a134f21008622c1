#include "imaging/report.h"

#include <atomic>

namespace lmx {

namespace {
std::atomic<ReportSink> g_sink{nullptr};
}

ReportSink SetReportSink(ReportSink sink) { return g_sink.exchange(sink); }

HRESULT ReportError(void* context, int32_t errorClass, int32_t errorCode, int32_t sourceId,
                    int32_t sourceLine) {
  ReportSink sink = g_sink.load();
  return sink ? sink(context, errorClass, errorCode, sourceId, sourceLine) : S_OK;
}

}  // namespace lmx
