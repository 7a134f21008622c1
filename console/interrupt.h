// Clean stops: SIGINT, SIGTERM and SIGHUP only record which signal came. Every progress
// report passes the request on to the effect as a cancel, and the host's loops look between
// frames, so whatever is temporary is removed on the ordinary way out.
#pragma once

namespace lmx::host {

void InstallInterruptHandler();
bool Interrupted();
// The signal that asked to stop, 0 when none did.
int InterruptSignal();
// The exit status that names the signal: 128 + its number (130 when none was recorded).
int InterruptExitStatus();
// "SIGTERM" and the like, for messages.
const char* InterruptSignalName();
void ClearInterrupt();  // tests

}  // namespace lmx::host
