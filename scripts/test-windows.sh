#!/usr/bin/env bash
# The Windows stage: cross-builds with mingw-w64 and runs the Windows executables under Wine in
# a fresh prefix of its own, under a virtual display for everything that opens a window.
# Wine's server and the display are stopped before the script exits.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in wine x86_64-w64-mingw32-g++-posix xvfb-run; do
  command -v "$tool" >/dev/null || { echo "test-windows: $tool is missing" >&2; exit 1; }
done
# The build, then the whole stage again inside one virtual display (Wine's desktop is made by
# the first program that opens a window, so the prefix is created with the display there).
if [ -z "${LMX_WINDOWS_STAGE:-}" ]; then
  LMX_JOBS=${LMX_JOBS:-$(nproc)} scripts/build-windows.sh
  exec xvfb-run -a -s "-screen 0 1024x768x24" env LMX_WINDOWS_STAGE=1 "$0" "$@"
fi

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1

bin=build-windows/bin
module_path=$(wine winepath -w "$PWD/$bin/LMXFIRE.DLL" | tr -d '\r')
clsid='{080C56A5-D391-11D1-B7DE-0000E8498E0E}'
catid='{E3A31884-BD13-11d1-A8EF-0000E8498E0F}'
keys=("HKCR\\LMX.Fire.1" "HKCR\\LMX.Fire" "HKCR\\CLSID\\$clsid"
      "HKCR\\Component Categories\\$catid")
# Every key and value below the registered keys, one line each, blank lines dropped.
registered_keys() {
  local key listing
  for key in "${keys[@]}"; do
    # reg reports a missing key on standard output.
    if listing=$(wine reg query "$key" /s 2>/dev/null); then
      echo "$listing" | tr -d '\r' | sed '/^$/d'
    fi
  done
}

echo "test-windows: regsvr32 writes exactly the registration table"
wine regsvr32 /s "$bin/LMXFIRE.DLL"
expected=$(cat <<TABLE
HKEY_CLASSES_ROOT\\LMX.Fire.1
    (Default)    REG_SZ    LmxFire Class
HKEY_CLASSES_ROOT\\LMX.Fire.1\\CLSID
    (Default)    REG_SZ    $clsid
HKEY_CLASSES_ROOT\\LMX.Fire
    (Default)    REG_SZ    LmxFire Class
HKEY_CLASSES_ROOT\\LMX.Fire\\CurVer
    (Default)    REG_SZ    LMX.Fire.1
HKEY_CLASSES_ROOT\\CLSID\\$clsid
    (Default)    REG_SZ    LmxFire Class
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\Implemented Categories
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\Implemented Categories\\$catid
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\InprocServer32
    (Default)    REG_SZ    $module_path
    ThreadingModel    REG_SZ    Apartment
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\ProgID
    (Default)    REG_SZ    LMX.Fire.1
HKEY_CLASSES_ROOT\\CLSID\\$clsid\\VersionIndependentProgID
    (Default)    REG_SZ    LMX.Fire
HKEY_CLASSES_ROOT\\Component Categories\\$catid
    409    REG_SZ    Orvane Lumivex Image Plugins
TABLE
)
diff <(echo "$expected") <(registered_keys)

echo "test-windows: regsvr32 /u removes them but the two shared roots"
wine regsvr32 /s /u "$bin/LMXFIRE.DLL"
[ -z "$(registered_keys)" ]
wine reg query 'HKCR\CLSID' >/dev/null
wine reg query 'HKCR\Component Categories' >/dev/null
# Unregistering what is not registered succeeds too.
wine regsvr32 /s /u "$bin/LMXFIRE.DLL"

echo "test-windows: the suites as Windows executables"
ctest --test-dir build-windows --output-on-failure -j "${LMX_JOBS:-$(nproc)}"
