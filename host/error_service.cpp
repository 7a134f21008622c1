#include "host/error_service.h"

#include <cstdio>

#include "abi/interfaces.h"
#include "platform/com.h"

namespace lmx::host {

namespace {
bool IsUnknown(REFIID iid) { return IsEqualGUID(iid, IID_IUnknown); }
}  // namespace

std::string ErrorMessageText(int32_t errorClass, int32_t errorCode) {
  if (errorClass == 0) {
    if (errorCode == 1) return "Not enough memory to render the fire.";
    return "Internal failure " + std::to_string(errorCode) + ".";
  }
  return DescribeHresult(errorCode) + ".";
}

std::string DescribeHresult(HRESULT hr) {
  struct Known {
    HRESULT hr;
    const char* text;
  };
  static const Known kKnown[] = {
      {S_OK, "success"},
      {E_NOTIMPL, "not implemented"},
      {E_NOINTERFACE, "interface not supported"},
      {E_POINTER, "invalid pointer"},
      {E_ABORT, "cancelled"},
      {E_FAIL, "unspecified failure"},
      {E_UNEXPECTED, "unexpected failure"},
      {E_OUTOFMEMORY, "out of memory"},
      {E_INVALIDARG, "invalid argument"},
      {CLASS_E_CLASSNOTAVAILABLE, "class not available"},
      {CLASS_E_NOAGGREGATION, "class does not support aggregation"},
      {REGDB_E_CLASSNOTREG, "class not registered"},
      {REGDB_E_WRITEREGDB, "cannot write the registry"},
      {REGDB_E_READREGDB, "cannot read the registry"},
      {DDERR_INVALIDSURFACETYPE, "the surface type is not supported"},
  };
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(hr));
  for (const Known& k : kKnown) {
    if (k.hr == hr) return std::string(code) + " " + k.text;
  }
  return std::string(code);
}

namespace {

class ErrorService final : public IErrorService {
 public:
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsUnknown(iid) || IsEqualGUID(iid, IID_IErrorService)) {
      *object = static_cast<IErrorService*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return InterlockedIncrement(&refs_); }
  STDMETHOD_(ULONG, Release)() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return n;
  }
  STDMETHOD(ReportRecord)(ErrorRecord* record) override {
    if (!record) return E_POINTER;
    std::fprintf(stderr, "lmxfire: %s%s%s (source %d, line %d)\n",
                 record->effectName ? record->effectName : "", record->effectName ? ": " : "",
                 ErrorMessageText(record->errorClass, record->errorCode).c_str(), record->sourceId,
                 record->sourceLine);
    return S_OK;
  }
  STDMETHOD(GetMessageText)(int32_t errorClass, int32_t errorCode, char* text) override {
    if (!text) return E_POINTER;
    std::snprintf(text, 260, "%s", ErrorMessageText(errorClass, errorCode).c_str());
    return S_OK;
  }

 private:
  ~ErrorService() = default;
  volatile LONG refs_ = 1;
};

class ErrorServiceFactory final : public IClassFactory {
 public:
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsUnknown(iid) || IsEqualGUID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // One static instance for the process: counted, never deleted.
  STDMETHOD_(ULONG, AddRef)() override { return InterlockedIncrement(&refs_); }
  STDMETHOD_(ULONG, Release)() override { return InterlockedDecrement(&refs_); }
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* service = new ErrorService();
    HRESULT hr = service->QueryInterface(iid, object);
    service->Release();
    return hr;
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }

 private:
  volatile LONG refs_ = 1;
};

ErrorServiceFactory g_errorServiceFactory;

}  // namespace

ErrorServiceRegistration::ErrorServiceRegistration() {
  result_ = CoRegisterClassObject(CLSID_ErrorService, &g_errorServiceFactory, CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie_);
}

ErrorServiceRegistration::~ErrorServiceRegistration() {
  if (SUCCEEDED(result_)) CoRevokeClassObject(cookie_);
}

}  // namespace lmx::host
