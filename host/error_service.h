// The reference host's error service: the messages the effect reports, printed for the user.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wintypes.h"

namespace lmx::host {

// Prints the system's messages on standard error. Registered with the component runtime
// under CLSID_ErrorService for as long as the registration object lives.
class ErrorServiceRegistration {
 public:
  ErrorServiceRegistration();
  ~ErrorServiceRegistration();
  HRESULT result() const { return result_; }

 private:
  DWORD cookie_ = 0;
  HRESULT result_ = E_FAIL;
};

// The text the error service gives for an (errorClass, errorCode) pair.
std::string ErrorMessageText(int32_t errorClass, int32_t errorCode);

// A readable name for an HRESULT.
std::string DescribeHresult(HRESULT hr);

}  // namespace lmx::host
