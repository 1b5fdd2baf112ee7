#!/usr/bin/env bash
# Sets up, builds both targets and runs every test under Wine, in a Wine prefix and on an X
# display made for this run alone. What it starts it stops again, by pid, however the run
# ends. Nothing of the user's own Wine set-up is used or changed.
#   tools/test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

say() { printf 'test: %s\n' "$*"; }

bash tools/setup.sh

targets=(i686 x86_64)
for target in "${targets[@]}"; do
  say "building $target"
  cmake --preset "$target" >/dev/null
  cmake --build --preset "$target" -j "$(nproc)"
done

status=0
# Once for both targets; a run narrowed to some tests leaves them out.
if [ $# -eq 0 ]; then
  say "static checks of the product code"
  bash tools/check-static.sh "${targets[@]/#/build/}" || status=1
fi

say "making a fresh Wine prefix and a private X display"
source tools/wine-session.sh
wine_session_start test
say "display $DISPLAY, prefix $WINEPREFIX"

for target in "${targets[@]}"; do
  say "running the tests of $target"
  ctest --preset "$target" "$@" || status=1
done
if [ $status -eq 0 ]; then say "all tests passed on ${targets[*]}"; else say "FAILED"; fi
exit $status
