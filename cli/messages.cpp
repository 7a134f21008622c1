#include "cli/messages.h"

#include <cstdio>

#include "cli/commands.h"
#include "host/host_objects.h"

namespace lmx::cli {

void Say(const std::string& message) { std::fprintf(stderr, "lmxfire: %s\n", message.c_str()); }

int EffectFailure(const char* what, HRESULT hr) {
  if (hr == E_ABORT && host::Interrupted()) {
    Say("interrupted; no output written");
    return kExitInterrupted;
  }
  Say(std::string(what) + " failed: " + host::DescribeHresult(hr));
  return kExitEffectFailed;
}

}  // namespace lmx::cli
