// The stand-in registry's file: what went wrong with it and what to do.
#include "cli/registry_messages.h"
#include "platform/registry.h"

namespace lmx::cli {

bool DescribeRegistryFileProblem(HRESULT hr, std::string* message) {
  const std::string file = RegistryFilePath();
  std::string what, remedy;
  if (hr == HRESULT_FROM_WIN32(ERROR_BADDB)) {
    what =
        "the registry file " + file + " is not in the registry format (damaged, or another file)";
    remedy = "repair or remove it (lmxfire register then writes a new one)";
  } else if (hr == HRESULT_FROM_WIN32(ERROR_CANTREAD) || hr == REGDB_E_READREGDB) {
    what = "cannot read the registry file " + file;
    remedy = "check that it is a readable file";
  } else if (hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) {
    what = "the registry file " + file + " cannot be changed (not a regular file, or read-only)";
    remedy = "make it a writable regular file";
  } else if (hr == HRESULT_FROM_WIN32(ERROR_CANTWRITE) || hr == REGDB_E_WRITEREGDB) {
    what = "cannot write the registry file " + file;
    remedy = "check the permissions of the file and its directory";
  } else {
    return false;
  }
  // The registry's own account names the file and the cause, when this process saw it (a
  // module that registers itself keeps its own).
  const std::string seen = RegistryLastProblem();
  *message = (seen.empty() ? what : seen) + "; " + remedy + ", or set LMX_REGISTRY to another file";
  return true;
}

std::string LastRegistryProblem() { return RegistryLastProblem(); }

}  // namespace lmx::cli
