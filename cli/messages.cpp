/*
 * Prints diagnostics and picks exit statuses: EffectFailure passes an interrupted call on to
 * Stopped, and both print through Say.
 */
#include "cli/messages.h"

#include <cstdio>

#include "cli/exit_codes.h"
#include "console/interrupt.h"
#include "host/error_service.h"
#include "host/host_objects.h"

namespace lmx::cli {

void Say(const std::string& message) { std::fprintf(stderr, "lmxfire: %s\n", message.c_str()); }

int Stopped() {
  Say(std::string("interrupted by ") + host::InterruptSignalName() + "; no output written");
  return host::InterruptExitStatus();
}

int EffectFailure(const char* what, HRESULT hr) {
  // Both tests are needed: E_ABORT without an interrupt is reported as an ordinary effect failure.
  if (hr == E_ABORT && host::Interrupted()) return Stopped();
  Say(std::string(what) + " failed: " + host::DescribeHresult(hr));
  return kExitEffectFailed;
}

}  // namespace lmx::cli
