#!/usr/bin/env bash
# Installs the dependencies, then builds and runs the whole test suite three times: a gcc
# release build, a clang AddressSanitizer + UndefinedBehaviorSanitizer build, and an
# unoptimised gcc build (the outputs must be bit-identical whatever the compiler and level).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
scripts/build.sh release
ctest --test-dir build --output-on-failure -j "$jobs"
scripts/build.sh sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
scripts/build.sh debug
ctest --test-dir build-debug --output-on-failure -j "$jobs"
# The Windows build under Wine, when the cross compiler and Wine are installed.
if command -v wine >/dev/null && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  LMX_JOBS=$jobs scripts/test-windows.sh
fi
