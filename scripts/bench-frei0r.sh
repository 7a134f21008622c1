#!/usr/bin/env bash
# The frei0r filter in ffmpeg as a user runs it: a title clip with alpha (PNG frames in a .mov,
# decoded straight to RGBA) through frei0r=lmxfire_frei0r, frames per second with every core
# and with LMXFIRE_THREADS=1, and ffmpeg's decode alone for comparison.
#   bench-frei0r.sh [WIDTHxHEIGHT] [FRAMES]     (default 1920x1080, 200 frames)
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-1920x1080}
frames=${2:-200}
scripts/build.sh release >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rate=25
seconds=$(python3 -c "print($frames / $rate)")
# White letters on a clear background that drift sideways, so no two frames are alike.
ffmpeg -nostdin -v error -y -f lavfi \
  -i "color=c=black@0.0:s=$size:r=$rate:d=$seconds,format=rgba,drawtext=font='DejaVu Sans\\:bold':text=FIRE:fontsize=h/3:fontcolor=white:x=(w-tw)/2+20*sin(t):y=(h-th)/2" \
  -c:v png -pix_fmt rgba "$work/title.mov"
# The filter finds its module beside it and registers it in a registry of this run's own.
export FREI0R_PATH=$PWD/build/lib LMX_REGISTRY=$work/registry.reg
params="0.8|0.2513|0.5556|0.175|1.0"

# Frames per second of one ffmpeg run over the clip: fps THREADS CHAIN (THREADS empty: the
# effect's own default, one per core).
fps() {
  local threads=$1 chain=$2 line
  line=$(env -u LMXFIRE_THREADS ${threads:+LMXFIRE_THREADS=$threads} \
    ffmpeg -nostdin -benchmark -i "$work/title.mov" -vf "$chain" -f null - 2>&1 | grep 'rtime=')
  python3 -c "import re,sys; t=float(re.search(r'rtime=([0-9.]+)s', sys.argv[1]).group(1)); print(f'{$frames / t:7.1f} fps  ({t:.2f} s)')" "$line"
}

echo "$size RGBA title clip, $frames frames"
echo "decode only                $(fps '' format=rgba)"
echo "filter, every core         $(fps '' "format=rgba,frei0r=lmxfire_frei0r:$params")"
echo "filter, LMXFIRE_THREADS=1  $(fps 1 "format=rgba,frei0r=lmxfire_frei0r:$params")"
