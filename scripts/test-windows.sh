#!/usr/bin/env bash
# The Windows stage: cross-builds with mingw-w64 and runs the Windows executables under Wine in
# a fresh prefix of its own, under a virtual display for everything that opens a window.
# Wine's server and the display are stopped before the script exits.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in wine x86_64-w64-mingw32-g++-posix xvfb-run; do
  command -v "$tool" >/dev/null || { echo "test-windows: $tool is missing" >&2; exit 1; }
done
LMX_JOBS=${LMX_JOBS:-$(nproc)} scripts/build-windows.sh

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1

# One display for the whole stage; xvfb-run stops it when the command ends.
xvfb-run -a -s "-screen 0 1024x768x24" \
  ctest --test-dir build-windows --output-on-failure -j "${LMX_JOBS:-$(nproc)}"
