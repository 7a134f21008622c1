// The commands of lmxfire. Each returns the process's exit status: 0 success, 1 the effect
// failed, 2 a usage or input error, 130 interrupted.
#pragma once

#include "cli/options.h"

namespace lmx::cli {

constexpr int kExitOk = 0;
constexpr int kExitEffectFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

int RunRender(const CommandLine& line);
int RunBurn(const CommandLine& line);
int RunRegistration(const CommandLine& line, bool unregister);
int RunList();

}  // namespace lmx::cli
