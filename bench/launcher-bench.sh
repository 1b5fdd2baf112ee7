#!/usr/bin/env bash
# The launcher benchmark: builds the x86_64 (or i686) target, makes a Wine prefix and an X
# display of its own, and runs launcher_bench, which prints the figures. Not a test: the
# figures depend on the machine, and only their ratios mean anything.
#   bench/launcher-bench.sh [i686|x86_64] [ROUNDS]   (KIT_BUILD_DIR=DIR: a build folder of yours)
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-x86_64} rounds=${2:-11}

bash tools/setup.sh >/dev/null
build=${KIT_BUILD_DIR:-$PWD/build/$target}
if [ -z "${KIT_BUILD_DIR:-}" ]; then
  cmake --preset "$target" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target launcher_bench >/dev/null

source tools/wine-session.sh
wine_session_start bench

echo "bench: $target, $(nproc) processors, $(wine --version)"
wine_fixed_layout wine "$build/bin/launcher_bench.exe" "$rounds"
