// The command's messages on standard error and the exit status of an effect failure.
#pragma once

#include <string>

#include "platform/com.h"

namespace lmx::cli {

// One line "lmxfire: message" on standard error.
void Say(const std::string& message);

// A stop asked for by a signal: says so and returns the exit status that names the signal.
int Stopped();

// Reports a failed effect call (or an interrupt that cancelled it) and returns the exit
// status for it.
int EffectFailure(const char* what, HRESULT hr);

}  // namespace lmx::cli
