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

run=$(mktemp -d "${TMPDIR:-/tmp}/kit-bench.XXXXXX")
xvfb_pid= server_pid=
cleanup() {
  set +e
  if [ -n "$server_pid" ]; then
    WINEPREFIX=$run/prefix wineserver -k 2>/dev/null
    kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  if [ -d "$run/prefix" ]; then
    server_dir=$(printf '/tmp/.wine-%d/server-%x-%x' "$(id -u)" \
      "$(stat -c %d "$run/prefix")" "$(stat -c %i "$run/prefix")")
    rm -rf "$server_dir"
  fi
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

bash tools/wine-env.sh "$run" >/dev/null
# shellcheck source=/dev/null
source "$run/env.sh"
exec 3>"$run/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 >"$run/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.1; done
[ -s "$run/display" ] || { echo "bench: Xvfb did not start"; exit 1; }
export DISPLAY=:$(cat "$run/display")
wineserver -f -p >"$run/wineserver.log" 2>&1 &
server_pid=$!
bash tools/wine-env.sh --init "$run" >/dev/null

echo "bench: $target, $(nproc) processors, $(wine --version)"
wine "$build/bin/launcher_bench.exe" "$rounds"
