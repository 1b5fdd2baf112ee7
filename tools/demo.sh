#!/usr/bin/env bash
# Sets up and builds the kit for both targets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
for target in i686 x86_64; do
  cmake --preset "$target" >/dev/null
  cmake --build --preset "$target" -j "$(nproc)"
done
echo "demo: built; the programs are in build/i686/bin and build/x86_64/bin"
