// The commands of lmxfire. Each returns the process's exit status (cli/exit_codes.h).
#pragma once

#include <memory>
#include <string>

#include "cli/exit_codes.h"
#include "cli/options/options.h"
#include "host/error_service.h"
#include "host/host_objects.h"

namespace lmx::cli {

int RunRender(const CommandLine& line);
int RunBurn(const CommandLine& line);
int RunRegistration(const CommandLine& line, bool unregister);
int RunList();
int RunPanelPicture(const CommandLine& line);
int RunPreview(const CommandLine& line);

// COM for the command's thread and the host's error service, for the whole command.
class Runtime {
 public:
  Runtime();
  ~Runtime();

 private:
  std::unique_ptr<host::ErrorServiceRegistration> errors_;
};

// The module file the effect is used from: the registry's, else the one beside the command
// that the first render registers, said so.
std::string ModuleInUse();

// Registers the module when the registry does not know the effect yet; false with the
// message said and the exit status in *status. A registration of another module than the
// one beside the command is used, with a warning saying how to change it.
bool EnsureRegistered(const std::string& module, int* status);

}  // namespace lmx::cli
