#!/usr/bin/env bash
# Installs the dependencies, builds, registers the effect and renders the default clip.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
out=${1:-fire.gif}
build/bin/lmxfire register
build/bin/lmxfire render -o "$out"
echo "wrote $out"
