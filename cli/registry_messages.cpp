#include "cli/registry_messages.h"

#include "platform/registry.h"

namespace lmx::cli {

bool IsModuleFileProblem(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
         hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) ||
         hr == HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

}  // namespace lmx::cli
