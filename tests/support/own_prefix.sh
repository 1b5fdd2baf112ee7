#!/usr/bin/env bash
# Runs one test in a Wine prefix of its own, so that tests can run at the same time and each
# one's "before and after" sees only what it did itself. Every test of the tree runs through
# here: tests/CMakeLists.txt puts this script in front of each add_test command.
#   own_prefix.sh COMMAND [ARGS...]
# The prefix is a copy of the run's booted template (KIT_TEST_TEMPLATE, made by
# wine_session_template in tools/wine-session.sh): the folders of system DLLs are hard links to
# the template's files, which are read-only, and everything else (the registry files, the
# user's folders, win.ini, ...) is a real copy. The copy gets its own wineserver, kept alive
# for the test and stopped by pid, and is removed with the server's folder afterwards. Copies
# that a killed test leaves behind lie under KIT_TEST_RUNS, which the session sweeps at its end.
set -uo pipefail
template=${KIT_TEST_TEMPLATE:?"own_prefix: no template prefix; run the tests through tools/test.sh"}
runs=${KIT_TEST_RUNS:?"own_prefix: no folder for the tests' prefixes; run the tests through tools/test.sh"}
[ $# -gt 0 ] || { echo "usage: own_prefix.sh COMMAND [ARGS...]"; exit 2; }
# shellcheck source=tools/wine-session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-session.sh"

test_run=$(mktemp -d "$runs/test.XXXXXX")
prefix=$test_run/prefix
test_server=

cleanup() {
  set +e
  # The copy is removed, so nothing of the server's is kept: its processes and then the server
  # are ended at once ("wineserver -k" takes about two seconds here, polling until a server
  # that does not end on its first signal gets the second). The processes go first: one that
  # loses its server can end only its first thread, and its other threads, no longer found by
  # its environment, keep the test's output open.
  if [ -n "$test_server" ]; then
    wine_prefix_processes_end "$prefix"
    kill -KILL "$test_server" 2>/dev/null
    wait "$test_server" 2>/dev/null
  fi
  wine_prefix_end "$prefix"
  rm -rf "$test_run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The file "wineserver" names the template's server folder; without it the copy's server
# makes a folder of its own.
linked=(drive_c/windows/system32 drive_c/windows/syswow64 drive_c/windows/winsxs)
mkdir "$prefix"
tar -C "$template" --exclude=./wineserver "${linked[@]/#/--exclude=./}" -cf - . |
  tar -C "$prefix" -xf - || { echo "own_prefix: cannot copy the template prefix"; exit 1; }
for dir in "${linked[@]}"; do
  cp -al "$template/$dir" "$prefix/$dir" || { echo "own_prefix: cannot link $dir"; exit 1; }
done

export WINEPREFIX=$prefix
wineserver -f -p >"$test_run/wineserver.log" 2>&1 &
test_server=$!
# A wine command started before the server's socket exists would start a server of its own.
for _ in $(seq 1000); do
  server_dir=$(wine_server_dir "$prefix")
  [ -n "$server_dir" ] && [ -S "$server_dir/socket" ] && break
  kill -0 "$test_server" 2>/dev/null ||
    { echo "own_prefix: wineserver ended"; cat "$test_run/wineserver.log"; exit 1; }
  sleep 0.01
done

# The test and every Wine process it starts get a fixed address layout (wine_fixed_layout).
wine_fixed_layout "$@"
