#include "console/interrupt.h"

#include <signal.h>

#include <csignal>

namespace lmx::host {

namespace {

volatile std::sig_atomic_t g_signal = 0;

// The first signal is the one reported; later ones only repeat the request.
void OnStopSignal(int signal) {
  if (g_signal == 0) g_signal = signal;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns so the loop can look
  for (int s : kStopSignals) sigaction(s, &action, nullptr);
}

bool Interrupted() { return g_signal != 0; }

int InterruptSignal() { return g_signal; }

int InterruptExitStatus() { return 128 + (g_signal != 0 ? g_signal : SIGINT); }

const char* InterruptSignalName() {
  switch (g_signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "SIGINT";
  }
}

void ClearInterrupt() { g_signal = 0; }

}  // namespace lmx::host
