#!/usr/bin/env bash
# The Windows stage: cross-builds with mingw-w64 and runs the Windows executables under Wine in
# a fresh prefix of its own, under a virtual display for everything that opens a window: the
# same checks for the 64-bit build and for the 32-bit one (the module as 32-bit hosts load it,
# under WoW64). Wine's server and the display are stopped before the script exits.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in wine x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix xvfb-run; do
  command -v "$tool" >/dev/null || { echo "test-windows: $tool is missing" >&2; exit 1; }
done
# The build, then the whole stage again inside one virtual display (Wine's desktop is made by
# the first program that opens a window, so the prefix is created with the display there).
if [ -z "${LMX_WINDOWS_STAGE:-}" ]; then
  LMX_JOBS=${LMX_JOBS:-$(nproc)} scripts/build-windows.sh
  # lmxfire.exe's outputs are compared with the Linux command's.
  if [ ! -x build/bin/lmxfire ] || [ ! -f build/lib/lmxfire.so ]; then
    LMX_JOBS=${LMX_JOBS:-$(nproc)} scripts/build.sh release
  fi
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

# One pass of every check over one build: stage <bits> <build directory>.
stage() {
  bits=$1
  bin=$2/bin
  # The registry view a check reads: the 64-bit module registers in the 64-bit view, the 32-bit
  # one in the 32-bit view (WoW64), where 32-bit hosts look; each has its own regsvr32.
  if [ "$bits" -eq 32 ]; then
    view=/reg:32 other_view=/reg:64 regsvr32='C:\windows\syswow64\regsvr32.exe'
    triple=i686-w64-mingw32 format="PE32 executable"
  else
    view=/reg:64 other_view=/reg:32 regsvr32=regsvr32
    triple=x86_64-w64-mingw32 format="PE32+ executable"
  fi
  echo "test-windows: $bits-bit build in $bin"

  echo "test-windows: the module and the command are $format files, exporting the four entry points"
  for f in "$bin/LMXFIRE.DLL" "$bin/lmxfire.exe"; do
    [[ "$(file -b "$f")" == "$format"* ]] || { echo "test-windows: $f: $(file -b "$f")" >&2; exit 1; }
  done
  diff <(printf '%s\n' DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer) \
    <("$triple-objdump" -p "$bin/LMXFIRE.DLL" |
       sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[/ {print $NF}' | sort)
  if [ "$bits" -eq 32 ]; then
    echo "test-windows: no x87 arithmetic in the module's own code (its doubles round as on Linux)"
    x87=$("$triple-objdump" -d --no-show-raw-insn "$bin/LMXFIRE.DLL" |
          awk '/^[0-9a-f]+ <.*>:$/ {fn = $2}
               fn ~ /^<__ZZ?N3lmx/ && $2 ~ /^f(i?add|i?sub|i?mul|i?div|sqrt|sin|cos|patan|ptan|prem|scale|rndint|yl2x|2xm1)/ {
                 print fn, $2
               }' | sort -u)
    [ -z "$x87" ] || { echo "test-windows: x87 arithmetic in the module:"$'\n'"$x87" >&2; exit 1; }
  fi
  module_path=$(wine winepath -w "$PWD/$bin/LMXFIRE.DLL" | tr -d '\r')
  clsid='{080C56A5-D391-11D1-B7DE-0000E8498E0E}'
  catid='{E3A31884-BD13-11d1-A8EF-0000E8498E0F}'
  keys=("HKCR\\LMX.Fire.1" "HKCR\\LMX.Fire" "HKCR\\CLSID\\$clsid"
        "HKCR\\Component Categories\\$catid")
  # The class key is the view's own; program identifiers and categories are shared by both.
  class_in_its_view_only() {
    if wine reg query "HKCR\\CLSID\\$clsid" "$other_view" >/dev/null 2>&1; then
      echo "test-windows: the class is registered in the $other_view view too" >&2
      exit 1
    fi
  }
  # Every key and value below the registered keys, one line each, blank lines dropped.
  registered_keys() {
    local key listing
    for key in "${keys[@]}"; do
      # reg reports a missing key on standard output.
      if listing=$(wine reg query "$key" /s "$view" 2>/dev/null); then
        echo "$listing" | tr -d '\r' | sed '/^$/d'
      fi
    done
  }

  echo "test-windows: regsvr32 writes exactly the registration table"
  wine "$regsvr32" /s "$bin/LMXFIRE.DLL"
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
  class_in_its_view_only

  echo "test-windows: regsvr32 /u removes them but the two shared roots"
  wine "$regsvr32" /s /u "$bin/LMXFIRE.DLL"
  [ -z "$(registered_keys)" ]
  wine reg query 'HKCR\CLSID' "$view" >/dev/null
  wine reg query 'HKCR\Component Categories' "$view" >/dev/null
  # Unregistering what is not registered succeeds too.
  wine "$regsvr32" /s /u "$bin/LMXFIRE.DLL"

  # ---- lmxfire.exe ----
  exe="$PWD/$bin/lmxfire.exe"
  linux="$PWD/build/bin/lmxfire"
  out="$work/out$bits"
  mkdir -p "$out"
  # The Linux command's own registry, away from the user's.
  export LMX_REGISTRY="$work/linux-registry.reg"
  # Wine's consoles end lines with CR LF.
  windows() { wine "$exe" "$@" | tr -d '\r'; }

  echo "test-windows: lmxfire.exe register, list and unregister over the system's registry"
  [ -z "$(windows list)" ]
  [ "$(windows register --module "$module_path")" = "registered $module_path" ]
  diff <(echo "$expected") <(registered_keys)
  class_in_its_view_only
  [ "$(windows list)" = "$clsid  LmxFire Class  $module_path" ]
  [ "$(windows unregister --module "$module_path")" = "unregistered $module_path" ]
  [ -z "$(registered_keys)" ] && [ -z "$(windows list)" ]
  # Without --module: the module beside the command.
  [ "$(windows register)" = "registered $module_path" ]

  echo "test-windows: burn of every reference frame gives the Linux command's picture"
  [ "$(python3 scripts/png-compare.py tests/data/vectors/color-defaults/expected.png \
        tests/data/vectors/color-colours/expected.png 2>&1)" != "" ]  # the checker sees a difference
  vectors=0
  targets=""
  for dir in tests/data/vectors/*/; do
    [ -f "$dir/args.txt" ] || continue
    name=$(basename "$dir")
    read -r -a args <"$dir/args.txt"
    (cd "$dir" && wine "$exe" burn "${args[@]}" -o "$out/$name.win.png" &&
       "$linux" burn "${args[@]}" -o "$out/$name.linux.png")
    python3 scripts/png-compare.py "$out/$name.win.png" "$out/$name.linux.png" ||
      { echo "test-windows: burn $name differs from Linux" >&2; exit 1; }
    targets+=" ${args[1]}"
    vectors=$((vectors + 1))
  done
  [ "$vectors" -eq 20 ]
  # Every target, the colour one at 24 and 32 bits.
  [ "$(head -c 26 tests/data/vectors/color-defaults/image.png | tail -c 1 | od -An -tu1)" -eq 2 ]
  [ "$(head -c 26 tests/data/vectors/color32-dir180-inside/image.png | tail -c 1 | od -An -tu1)" -eq 6 ]
  for target in color rgba shape surface32 surface24 surface565 surface555; do
    [[ " $targets " == *" $target "* ]] || { echo "test-windows: no vector burns $target" >&2; exit 1; }
  done

  echo "test-windows: render --title-image to GIF, APNG and a PNG sequence as on Linux"
  title=tests/data/vectors/rgba-dir90/image.png
  clip=(--title-image "$title" --width 160 --height 96 --frames 5 -q --strength 120)
  # -j asks for worker processes; Windows renders in one and the bytes stay the same.
  windows render "${clip[@]}" -j 3 -o "$out/clip.win.gif"
  "$linux" render "${clip[@]}" -j 3 -o "$out/clip.linux.gif"
  cmp "$out/clip.win.gif" "$out/clip.linux.gif"
  windows render "${clip[@]}" --background transparent -o "$out/clip.win.png"
  "$linux" render "${clip[@]}" --background transparent -o "$out/clip.linux.png"
  python3 scripts/png-compare.py "$out/clip.win.png" "$out/clip.linux.png"
  windows render "${clip[@]}" --range 1-3 -o "$out/seq.win.%02d.png"
  "$linux" render "${clip[@]}" --range 1-3 -o "$out/seq.linux.%02d.png"
  for f in 01 02 03; do
    python3 scripts/png-compare.py "$out/seq.win.$f.png" "$out/seq.linux.$f.png"
  done
  [ ! -e "$out/seq.win.00.png" ] && [ ! -e "$out/seq.win.04.png" ]

  echo "test-windows: what lmxfire.exe cannot do here is refused with a usage message"
  refused() {
    local expect=$1
    shift
    local status=0 message
    message=$(wine "$exe" "$@" 2>&1 >/dev/null | tr -d '\r') || status=$?
    [ "$status" -eq 2 ] && [[ "$message" == *"$expect"* ]] ||
      { echo "test-windows: lmxfire.exe $* gave $status: $message" >&2; exit 1; }
  }
  refused "write .gif, an animated .png or a PNG sequence" render "${clip[@]}" -o "$out/clip.mp4"
  refused "--title-image" render --text HOT -o "$out/text.gif"
  refused "not available on this platform" preview --title-image "$title"
  [ ! -e "$out/clip.mp4" ] && [ ! -e "$out/text.gif" ]
  # Pictures that are not PNGs, or that declare far more pixels than their bytes can hold, are
  # refused before any memory is spent on them.
  python3 - "$out" <<'PNG'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
ihdr = struct.pack(">IIBBBBB", 16384, 16384, 8, 6, 0, 0, 0)
open(sys.argv[1] + "/huge.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                                            chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))
open(sys.argv[1] + "/text.png", "wb").write(b"not a picture")
PNG
  # (past any budget, where the 32-bit one would refuse it first)
  LMXFIRE_MEMORY_LIMIT=1T refused "more than its 69 bytes can hold" burn --target rgba --image "$out/huge.png" --frame 0 --frames 1 \
    -o "$out/huge.out.png"
  refused "is not a PNG file" burn --target rgba --image "$out/text.png" --frame 0 --frames 1 \
    -o "$out/text.out.png"
  if [ "$bits" -eq 32 ]; then
    # The default budget is half of what a 32-bit process can address; a 4K frame fits in it
    # and burns as on Linux.
    refused "needs about 3 GB, more than the memory limit of 1.9 GB" render --title-image "$title" \
      --width 8192 --height 8192 --frames 1 -o "$out/big.gif"
    [ ! -e "$out/big.gif" ]
    uhd=(--title-image "$title" --width 3840 --height 2160 --frames 1 -q)
    windows render "${uhd[@]}" -o "$out/uhd.win.png"
    "$linux" render "${uhd[@]}" -o "$out/uhd.linux.png"
    python3 scripts/png-compare.py "$out/uhd.win.png" "$out/uhd.linux.png"
    # A budget raised past the address space: the largest picture (1 GB of pixels, a 1 MB
    # file) is refused once it does not fit, not a crash.
    python3 - "$out/largest.png" <<'PNG'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
side = 16384
deflate = zlib.compressobj(9)
row = b"\0" * (side * 4 + 1)
idat = b"".join(deflate.compress(row) for _ in range(side)) + deflate.flush()
ihdr = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) +
                              chunk(b"IEND", b""))
PNG
    LMXFIRE_MEMORY_LIMIT=1T refused "does not fit in the memory this process can address" \
      burn --target rgba --image "$out/largest.png" --frame 0 --frames 1 -o "$out/largest.out.png"
    [ ! -e "$out/largest.out.png" ]
  fi
  # and the help says so.
  [[ "$(windows render --help)" == *"On Windows: no text titles"* ]]

  echo "test-windows: panel -o shows the panel laid out as on Linux"
  windows panel -o "$out/panel.win.png"
  "$linux" panel -o "$out/panel.linux.png"
  python3 scripts/panel-compare.py "$out/panel.win.png" "$out/panel.linux.png"
  # Without a display Wine makes no window, so there is nothing to draw the panel in.
  status=0
  message=$(env -u DISPLAY wine "$exe" panel -o "$out/headless.png" 2>&1 >/dev/null | tr -d '\r') ||
    status=$?
  [ "$status" -eq 2 ] && [[ "$message" == *"panel needs a display"* ]] && [ ! -e "$out/headless.png" ] ||
    { echo "test-windows: panel without a display gave $status: $message" >&2; exit 1; }

  windows unregister >/dev/null
  [ -z "$(registered_keys)" ]

  echo "test-windows: the suites as Windows executables"
  # Wine's loader now and then aborts while a process exits, after every test in it has passed
  # ("Inconsistency detected by ld.so"); a suite is run once more before it counts as failed.
  ctest --test-dir "${bin%/bin}" --output-on-failure -j "${LMX_JOBS:-$(nproc)}" --repeat until-pass:2
}

for pass in "64 build-windows" "32 build-windows32"; do
  started=$SECONDS
  stage $pass
  echo "test-windows: the ${pass%% *}-bit checks took $((SECONDS - started)) s"
done
