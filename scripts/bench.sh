#!/usr/bin/env bash
# Builds the release configuration and prints every benchmark row with its ratio to its
# OpenCV peer: bench.sh [benchmark args...], e.g. --benchmark_filter=1920x1080.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
build/bin/peers_bench --benchmark_out="$out" --benchmark_out_format=json "$@" >/dev/null
python3 bench/peer_table.py "$out"
