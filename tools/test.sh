#!/usr/bin/env bash
# Sets up, builds both targets and runs every test under Wine: the two targets' tests at once,
# in parallel, each test in a Wine prefix of its own (tests/support/own_prefix.sh), copied from
# a template prefix made for this run, on an X display made for this run; the static checks
# run beside them. What it starts it stops again, by pid, however the run ends. Nothing of the
# user's own Wine set-up is used or changed.
#   tools/test.sh [ctest arguments...]
# KIT_TEST_JOBS sets how many tests run at once over both targets (the number of cores).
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

say "making a fresh Wine prefix and a private X display"
source tools/wine-session.sh
wine_session_start test
wine_session_template
say "display $DISPLAY, template prefix $KIT_TEST_TEMPLATE"

status=0
static_pid=
# Once for both targets, beside the tests; a run narrowed to some tests leaves them out.
if [ $# -eq 0 ]; then
  say "static checks of the product code, beside the tests"
  bash tools/check-static.sh "${targets[@]/#/build/}" >"$run/static.log" 2>&1 &
  static_pid=$!
fi

# One seed for the whole run's differential test, chosen here unless given, so that the run's
# output names it even when every case passes.
if [ -z "${KIT_DIFF_SEED:-}" ]; then
  KIT_DIFF_SEED=$(( (RANDOM << 30 | RANDOM << 15 | RANDOM) ))
fi
export KIT_DIFF_SEED
say "the differential test's seed: $KIT_DIFF_SEED (KIT_DIFF_SEED=$KIT_DIFF_SEED replays the run's cases)"

# The cores are shared between the two targets; each gets one job at least.
jobs=${KIT_TEST_JOBS:-$(nproc)}
per_target=$(( (jobs + ${#targets[@]} - 1) / ${#targets[@]} ))
pids=()
for target in "${targets[@]}"; do
  say "running the tests of $target, $per_target at once"
  ( ctest --preset "$target" -j "$per_target" "$@" 2>&1 | sed -u "s/^/[$target] /" ) &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || { say "tests of ${targets[$i]} FAILED"; status=1; }
done
if [ -n "$static_pid" ]; then
  if wait "$static_pid"; then say "static checks: no findings"; else status=1; fi
  sed 's/^/[static] /' "$run/static.log"
fi
if [ $status -eq 0 ]; then say "all tests passed on ${targets[*]}"; else say "FAILED"; fi
exit $status
