#!/usr/bin/env bash
# Cross-builds the module, the command and the test suites for 64-bit Windows with mingw-w64:
# build-windows.sh [extra cmake args...]. Outputs land in build-windows/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S windows -B build-windows -DCMAKE_TOOLCHAIN_FILE="$PWD/windows/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DLMX_GTEST_SOURCE=/usr/src/googletest "$@" >/dev/null
cmake --build build-windows -j "${LMX_JOBS:-$(nproc)}"
