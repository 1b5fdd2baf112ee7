#!/usr/bin/env bash
# Sets up, builds both targets and runs every test under Wine, in a Wine prefix and on an X
# display made for this run alone. What it starts it stops again, by pid, however the run
# ends. Nothing of the user's own Wine set-up is used or changed.
#   tools/test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

say() { printf 'test: %s\n' "$*"; }

bash tools/setup.sh

targets=(i686 x86_64)
for target in "${targets[@]}"; do
  say "building $target"
  cmake --preset "$target" >/dev/null
  cmake --build --preset "$target" -j "$(nproc)"
done

run=$(mktemp -d "${TMPDIR:-/tmp}/kit-test.XXXXXX")
xvfb_pid= server_pid=
cleanup() {
  set +e
  if [ -n "$server_pid" ]; then
    WINEPREFIX=$run/prefix wineserver -k 2>/dev/null
    kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  if [ -d "$run/prefix" ]; then
    # The server's socket folder is named after the prefix's device and inode.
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

say "starting Xvfb"
exec 3>"$run/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 >"$run/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.1; done
[ -s "$run/display" ] || { say "Xvfb did not start"; cat "$run/xvfb.log"; exit 1; }
export DISPLAY=:$(cat "$run/display")
say "display $DISPLAY, prefix $WINEPREFIX"

wineserver -f -p >"$run/wineserver.log" 2>&1 &
server_pid=$!
bash tools/wine-env.sh --init "$run"

status=0
for target in "${targets[@]}"; do
  say "running the tests of $target"
  ctest --preset "$target" "$@" || status=1
done
if [ $status -eq 0 ]; then say "all tests passed on ${targets[*]}"; else say "FAILED"; fi
exit $status
