#!/usr/bin/env bash
# Builds the release configuration and prints every benchmark row with its ratio to its
# OpenCV peer: bench.sh [--cores 1,2,8,all] [--bench NAME] [benchmark args...],
# e.g. --benchmark_filter=1920x1080.
#   --cores  one table per core count, the process confined to that many cores by its
#            affinity mask (taskset), so the thread pool and every peer see the same cores;
#            "all" is every core of the mask this script was started with.
#   --bench  another benchmark program of build/bin (entry_points_bench, render_bench, ...),
#            printed as Google Benchmark's own table. render_command_bench runs the command
#            whole (MP4, PNG sequence, GIF; every core and -j 1) beside ffmpeg's own libx264
#            on the same frames; add --benchmark_repetitions=3
#            --benchmark_enable_random_interleaving=true for medians of interleaved runs.
set -euo pipefail
cd "$(dirname "$0")/.."
cores=""
bench=peers_bench
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --cores=*) cores=${1#--cores=}; shift ;;
    --bench) bench=$2; shift 2 ;;
    --bench=*) bench=${1#--bench=}; shift ;;
    *) break ;;
  esac
done
scripts/build.sh release >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT

run() {  # run [taskset args...] -- benchmark args...
  local pin=()
  while [ "$1" != "--" ]; do pin+=("$1"); shift; done
  shift
  if [ "$bench" = peers_bench ]; then
    "${pin[@]}" build/bin/peers_bench --benchmark_out="$out" --benchmark_out_format=json "$@" \
      >/dev/null
    python3 bench/peer_table.py "$out"
  else
    "${pin[@]}" "build/bin/$bench" "$@"
  fi
}

if [ -z "$cores" ]; then
  run -- "$@"
  exit 0
fi
# The cores this script may use, in order; each count takes the first ones of them.
mapfile -t usable < <(python3 -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))')
IFS=, read -ra counts <<<"$cores"
for count in "${counts[@]}"; do
  [ "$count" = all ] && count=${#usable[@]}
  if ! [[ "$count" =~ ^[1-9][0-9]*$ ]] || [ "$count" -gt "${#usable[@]}" ]; then
    echo "bench.sh: cannot run on $count of ${#usable[@]} cores" >&2
    exit 2
  fi
  list=$(IFS=,; echo "${usable[*]:0:count}")
  echo "## $count cores ($list)"
  run taskset -c "$list" -- "$@"
  echo
done
