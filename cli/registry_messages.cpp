#include "cli/registry_messages.h"

#include "platform/registry.h"

namespace lmx::cli {

bool IsModuleFileProblem(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
         hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) ||
         hr == HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

bool DescribeRegistryFileProblem(HRESULT hr, std::string* message) {
  const std::string file = RegistryFilePath();
  const std::string elsewhere = "or set LMX_REGISTRY to another file";
  if (hr == HRESULT_FROM_WIN32(ERROR_BADDB)) {
    *message = "the registry file " + file +
               " is not in the registry format (damaged, or another file); repair or remove it "
               "(lmxfire register then writes a new one), " +
               elsewhere;
    return true;
  }
  if (hr == HRESULT_FROM_WIN32(ERROR_CANTREAD) || hr == REGDB_E_READREGDB) {
    *message = "cannot read the registry file " + file + "; check that it is a readable file, " +
               elsewhere;
    return true;
  }
  if (hr == HRESULT_FROM_WIN32(ERROR_CANTWRITE) || hr == REGDB_E_WRITEREGDB) {
    *message = "cannot write the registry file " + file +
               "; check the permissions of the file and its directory, " + elsewhere;
    return true;
  }
  return false;
}

}  // namespace lmx::cli
