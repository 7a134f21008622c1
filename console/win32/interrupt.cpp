// Clean stops on Windows: Ctrl+C and Ctrl+Break count as SIGINT, closing the console, logging
// off and shutting down as SIGTERM. The console's handler runs on a thread of its own and only
// records the request, as the POSIX signal handler does.
#include "console/interrupt.h"

#include <atomic>
#include <csignal>

#include "platform/wintypes.h"

namespace lmx::host {

namespace {

std::atomic<int> g_signal{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
  int none = 0;
  g_signal.compare_exchange_strong(none, signal);
  return TRUE;
}

}  // namespace

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool Interrupted() { return g_signal.load() != 0; }

int InterruptSignal() { return g_signal.load(); }

int InterruptExitStatus() { return 128 + (g_signal.load() != 0 ? g_signal.load() : SIGINT); }

const char* InterruptSignalName() { return g_signal.load() == SIGTERM ? "SIGTERM" : "SIGINT"; }

void ClearInterrupt() { g_signal.store(0); }

}  // namespace lmx::host
