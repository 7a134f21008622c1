/*
 * Turns a failure code into a message the user sees. ReportModuleError packs the codes and the
 * effect's name into a record for Deliver, which creates the error service on demand and lets
 * either that service or the host's context show the text. When no service can be had,
 * ShowFallback shows one fixed string instead, once per reporter. The free functions share
 * g_reporter, so CreateErrorReporter must run first; without it reports are dropped.
 */
#include "module/error_reporter.h"

#include "imaging/report.h"
#include "module/module_state.h"
#include "module/param_blocks.h"
#include "platform/com.h"
#include "platform/message_box.h"
#include "platform/strings.h"
#include "resources/resources.h"

namespace lmx {

namespace {

ErrorReporter* g_reporter = nullptr;

constexpr uint32_t kIconError = MB_ICONERROR;      // 16
constexpr uint32_t kIconWarning = MB_ICONWARNING;  // 48
// A plug-in failure code the host itself has already shown.
constexpr int32_t kErrorAlreadyShown = 2;

// wide must hold MAX_PATH units. A failed conversion, such as a text too long for it, gives the
// empty string.
void ToWide(const char* ansi, WCHAR* wide) {
  if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, MAX_PATH) == 0) wide[0] = 0;
  wide[MAX_PATH - 1] = 0;
}

}  // namespace

HRESULT ErrorReporter::ShowFallback(const ErrorRecord* record) {
  // An id of 0 shows nothing, yet still counts as the one attempt.
  if (fallbackStringId > 0) {
    char text[MAX_PATH] = {};
    LoadStringA(ModuleInstance(), static_cast<UINT>(fallbackStringId), text, MAX_PATH);
    if (hostContext) {
      WCHAR wide[MAX_PATH] = {};
      ToWide(text, wide);
      hostContext->ShowMessage(wide, kIconWarning, record->sourceId, record->sourceLine);
    } else {
      MessageBoxA(nullptr, text, nullptr, MB_ICONWARNING);
    }
  }
  shownOnce = 1;
  return S_OK;
}

HRESULT ErrorReporter::Deliver(const ErrorRecord* record) {
  if (record == nullptr) return E_POINTER;
  if (service == nullptr) {
    // One failed attempt is final: later reports end here rather than trying COM again and
    // repeating the fallback.
    if (shownOnce) return S_OK;
    HRESULT hr = CoInitialize(nullptr);
    if (SUCCEEDED(hr)) {
      // S_FALSE also counts as success and needs its own CoUninitialize, so the flag stays set
      // even when creation below fails.
      comInitialized = true;
      IErrorService* created = nullptr;
      hr = CoCreateInstance(CLSID_ErrorService, nullptr, CLSCTX_INPROC_SERVER, IID_IErrorService,
                            reinterpret_cast<void**>(&created));
      if (SUCCEEDED(hr) && created) {
        service = created;
      } else if (created) {
        created->Release();
      }
    }
    if (service == nullptr) return ShowFallback(record);
  }
  // The service may keep nothing of the caller's record.
  ErrorRecord copy = *record;
  // With no host context the service gets the whole record; otherwise it only supplies the text
  // and the host shows it.
  if (hostContext == nullptr) return service->ReportRecord(&copy);
  if (record->errorClass == kErrorClassPlugin && record->errorCode == kErrorAlreadyShown) {
    return S_OK;
  }
  char text[MAX_PATH] = {};
  service->GetMessageText(record->errorClass, record->errorCode, text);
  text[MAX_PATH - 1] = '\0';
  WCHAR wide[MAX_PATH] = {};
  ToWide(text, wide);
  return hostContext->ShowMessage(wide, record->isError ? kIconError : kIconWarning,
                                  record->sourceId, record->sourceLine);
}

ErrorReporter* CreateErrorReporter() {
  if (g_reporter == nullptr) g_reporter = new ErrorReporter;
  SetReportSink(&ReportModuleError);
  return g_reporter;
}

void DestroyErrorReporter() {
  // A sink installed over ours meanwhile (a test's) stays in place.
  ReportSink previous = SetReportSink(nullptr);
  if (previous != &ReportModuleError) SetReportSink(previous);
  ErrorReporter* reporter = g_reporter;
  // Cleared before the service is released, so a report raised during the release finds no
  // reporter and is dropped.
  g_reporter = nullptr;
  if (reporter == nullptr) return;
  if (reporter->service) {
    reporter->service->Release();
    reporter->service = nullptr;
  }
  reporter->hostContext = nullptr;
  reporter->fallbackStringId = 0;
  // COM goes only after the service is released, since its code may be unloaded here.
  if (reporter->comInitialized) CoUninitialize();
  delete reporter;
}

ErrorReporter* TheErrorReporter() { return g_reporter; }

void SetReporterHostContext(IHostContext* context, int32_t fallbackStringId) {
  if (g_reporter == nullptr) return;
  g_reporter->hostContext = context;
  g_reporter->fallbackStringId = fallbackStringId;
}

void ClearReporterHostContext(IHostContext* ifStillThis) {
  if (g_reporter && g_reporter->hostContext == ifStillThis) g_reporter->hostContext = nullptr;
}

HRESULT ReportModuleError(void* context, int32_t errorClass, int32_t errorCode, int32_t sourceId,
                          int32_t sourceLine) {
  char name[MAX_PATH] = {};
  LoadStringA(ModuleInstance(), IDS_EFFECT_NAME, name, MAX_PATH);
  ErrorRecord record{context, name, 0, errorClass, errorCode, sourceId, sourceLine, 1};
  return g_reporter ? g_reporter->Deliver(&record) : S_OK;
}

}  // namespace lmx
