#!/usr/bin/env bash
# Sets up, builds both targets and runs every test under Wine: the two builds at once, beside
# the making of the template prefix and, at a lower priority, the static checks (they need
# only the builds' compile databases, which exist once the builds are configured); then the
# two targets' tests at once, in parallel, each test in a Wine prefix of its own
# (tests/support/own_prefix.sh), copied from the template, on an X display made for this run.
# It prints how long each phase took and the size of each shipped program in the kit archive.
# What it starts it stops again, by pid, however the run ends. Nothing of the user's own Wine
# set-up is used or changed.
#   tools/test.sh [ctest arguments...]
# KIT_TEST_JOBS sets how many tests run at once over both targets (twice the number of cores:
# a test spends about half its time waiting for Wine, not computing).
set -euo pipefail
cd "$(dirname "$0")/.."

say() { printf 'test: %s\n' "$*"; }

now_ms() { date +%s%3N; }
# Milliseconds as seconds with one decimal.
seconds() { printf '%d.%d s' $(($1 / 1000)) $(($1 % 1000 / 100)); }
# took PHASE MS: says how long PHASE took and keeps it for the summary at the end.
times=()
took() {
  times+=("$1 $(seconds "$2")")
  say "$1 took $(seconds "$2")"
}
since() { echo $(($(now_ms) - $1)); }
# The milliseconds that a phase run in the background wrote to the file $1 (0 if it wrote none).
ms_in() { cat "$1" 2>/dev/null || echo 0; }
run_started=$(now_ms)

started=$(now_ms)
bash tools/setup.sh
took set-up "$(since "$started")"

targets=(i686 x86_64)
# The builds run at once, in the background, each in a process group of its own (job
# control), so that a run that ends early ends each build whole. Each keeps its output and
# its time in the folder $builds.
builds=$(mktemp -d "${TMPDIR:-/tmp}/kit-builds.XXXXXX")
build_pids=()
static_pid=
end_builds() {
  local pid
  for pid in "${build_pids[@]}" $static_pid; do kill -- -"$pid" 2>/dev/null || true; done
  rm -rf "$builds"
}
# tools/wine-session.sh calls it when the session ends; until the session starts, this trap.
wine_session_before_cleanup() { end_builds; }
trap end_builds EXIT
trap 'exit 130' INT TERM

# Configures and builds one target, then makes its kit archive, which prints the programs'
# sizes; each line marked with the target.
build_target() {
  local target=$1 begun rc=0
  begun=$(now_ms)
  { cmake --preset "$target" >/dev/null && touch "$builds/$target.configured" &&
      cmake --build --preset "$target" -j "$(nproc)" &&
      cmake --build --preset "$target" --target kit; } 2>&1 |
    tee "$builds/$target.log" | sed -u "s/^/[$target] /" || rc=$?
  since "$begun" >"$builds/$target.ms"
  return $rc
}
set -m
for target in "${targets[@]}"; do
  say "building $target"
  build_target "$target" &
  build_pids+=($!)
done
# Once for both targets; a run narrowed to some tests leaves them out. They start when both
# builds are configured and run at a lower priority, so that they take the cores the builds
# and tests leave.
if [ $# -eq 0 ]; then
  say "static checks of the product code, beside the builds and the tests"
  (
    for target in "${targets[@]}"; do
      until [ -f "$builds/$target.configured" ]; do
        [ -f "$builds/$target.ms" ] && exit 3 # that build ended without its configuration
        sleep 0.2
      done
    done
    begun=$(now_ms)
    rc=0
    nice -n 19 bash tools/check-static.sh "${targets[@]/#/build/}" >"$builds/static.log" 2>&1 || rc=$?
    since "$begun" >"$builds/static.ms"
    exit $rc
  ) &
  static_pid=$!
fi
set +m

started=$(now_ms)
say "making a fresh Wine prefix and a private X display, beside the builds"
source tools/wine-session.sh
wine_session_start test
wine_session_template
took prefix "$(since "$started")"
say "display $DISPLAY, template prefix $KIT_TEST_TEMPLATE"

build_status=0
for i in "${!targets[@]}"; do
  if wait "${build_pids[$i]}"; then
    took "build ${targets[$i]}" "$(ms_in "$builds/${targets[$i]}.ms")"
  else
    say "build of ${targets[$i]} FAILED"
    build_status=1
  fi
done
build_pids=()
[ $build_status -eq 0 ] || exit 1
# The kit command's lines "size: TARGET PROGRAM BYTES bytes", for the summary.
sizes=$(for target in "${targets[@]}"; do grep '^size: ' "$builds/$target.log" || true; done)

status=0

# One seed for the whole run's differential test, chosen here unless given, so that the run's
# output names it even when every case passes.
if [ -z "${KIT_DIFF_SEED:-}" ]; then
  KIT_DIFF_SEED=$(( (RANDOM << 30 | RANDOM << 15 | RANDOM) ))
fi
export KIT_DIFF_SEED
say "the differential test's seed: $KIT_DIFF_SEED (KIT_DIFF_SEED=$KIT_DIFF_SEED replays the run's cases)"

# The cores are shared between the two targets; each gets one job at least.
jobs=${KIT_TEST_JOBS:-$((2 * $(nproc)))}
per_target=$(( (jobs + ${#targets[@]} - 1) / ${#targets[@]} ))
pids=()
for target in "${targets[@]}"; do
  say "running the tests of $target, $per_target at once"
  (
    begun=$(now_ms)
    rc=0
    ctest --preset "$target" -j "$per_target" "$@" 2>&1 | sed -u "s/^/[$target] /" || rc=$?
    since "$begun" >"$run/tests-$target.ms"
    exit $rc
  ) &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || { say "tests of ${targets[$i]} FAILED"; status=1; }
  took "tests ${targets[$i]}" "$(ms_in "$run/tests-${targets[$i]}.ms")"
done
if [ -n "$static_pid" ]; then
  if wait "$static_pid"; then say "static checks: no findings"; else status=1; fi
  static_pid=
  took "static checks" "$(ms_in "$builds/static.ms")"
  sed 's/^/[static] /' "$builds/static.log" 2>/dev/null
fi
say "times: $(printf '%s; ' "${times[@]}")whole run $(seconds "$(since "$run_started")")"
[ -z "$sizes" ] || printf '%s\n' "$sizes"
if [ $status -eq 0 ]; then say "all tests passed on ${targets[*]}"; else say "FAILED"; fi
exit $status
