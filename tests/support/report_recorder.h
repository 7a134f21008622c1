// The report sink of the pure computation, recorded: every report made while a recorder lives.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/report.h"

namespace lmx::testing {

struct ReportRecord {
  int32_t errorClass;
  int32_t errorCode;
  int32_t sourceId;
  int32_t sourceLine;
  bool nullContext = true;  // the computation never has a host context to pass
  bool operator==(const ReportRecord&) const = default;
};

// Installs the recording sink for its lifetime; records start empty.
class ReportRecorder {
 public:
  ReportRecorder() : previous_(SetReportSink(&Sink)) { Records().clear(); }
  ~ReportRecorder() { SetReportSink(previous_); }
  ReportRecorder(const ReportRecorder&) = delete;
  ReportRecorder& operator=(const ReportRecorder&) = delete;

  static std::vector<ReportRecord>& Records() {
    static std::vector<ReportRecord> records;
    return records;
  }

 private:
  static HRESULT Sink(void* context, int32_t errorClass, int32_t errorCode, int32_t sourceId,
                      int32_t sourceLine) {
    Records().push_back({errorClass, errorCode, sourceId, sourceLine, context == nullptr});
    return S_OK;
  }
  ReportSink previous_;
};

}  // namespace lmx::testing
