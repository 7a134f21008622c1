// The exception firewall of every method the host calls: inside, code returns HRESULTs.
#pragma once

#include <new>

#include "platform/wintypes.h"

namespace lmx {

template <typename Body>
HRESULT ComGuard(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace lmx
