# Sourced by the scripts that run the kit under Wine (tests, demonstration, benchmark): a
# private Wine prefix, one wineserver kept alive for it and an Xvfb display of its own, all
# stopped (by pid) and removed again when the script exits, however it exits.
#   source tools/wine-session.sh
#   wine_session_start LABEL     makes $run, exports WINEPREFIX, DISPLAY and the rest
#   wine_session_template        then makes the prefix the template of the tests' own prefixes
# Nothing of the user's own Wine set-up is used or changed.

run= xvfb_pid= server_pid=

# The folder of the wineserver of the prefix $1, if it exists: server-DEV-INODE, named after the
# prefix folder's device and inode, in the folder /tmp/wine-XXXXXX that the file "wineserver"
# of the prefix names (Debian's Wine makes that folder with mktemp at the server's first start).
wine_server_dir() {
  local prefix=$1 name dir
  name=$(printf 'server-%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")
  if [ -f "$prefix/wineserver" ]; then
    dir=/tmp/$(cat "$prefix/wineserver")/$name
  else
    dir=/tmp/.wine-$(id -u)/$name
  fi
  [ -d "$dir" ] && echo "$dir"
  return 0
}

# Ends, by pid, every process that runs with the prefix $1 in its environment. A process that
# was being started as its server ended is not yet the server's to end: it waits for ever for
# the server's answer to its first request (it still holds the other end of its reply pipe),
# and keeps open the output of whoever started the test. And one that lost its server may
# have ended only its first thread, whose environment can no longer be read: its other
# threads are found by theirs.
wine_prefix_processes_end() {
  local prefix=$1 proc
  for proc in $(grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ /proc/[0-9]*/task/[0-9]*/environ \
    2>/dev/null | cut -d/ -f3 | sort -u); do
    [ "$proc" = $$ ] || kill -9 "$proc" 2>/dev/null
  done
}

# Ends the wineserver of the prefix $1, if one runs, and removes its server folder; a later
# prefix given the same inode would otherwise find a dead server's socket there.
wine_prefix_end() {
  local prefix=$1 server_dir
  [ -d "$prefix" ] || return 0
  WINEPREFIX=$prefix wineserver -k 2>/dev/null
  wine_prefix_processes_end "$prefix"
  server_dir=$(wine_server_dir "$prefix")
  if [ -n "$server_dir" ]; then
    rm -rf "$server_dir"
    rmdir "$(dirname "$server_dir")" 2>/dev/null
  fi
  return 0
}

# Runs a command, and every Wine process it starts, with the address space laid out without
# randomisation (the personality ADDR_NO_RANDOMIZE, which children inherit). This Wine comes
# without its preloader, which would reserve the low address space before anything else is
# mapped; so with a random layout a new 64-bit process can find something of its own at
# 0x7ffe0000, where the shared user data belongs. It then ends before it ever runs ("err:virtual:
# virtual_alloc_first_teb wine: failed to map the shared user data: c0000018"), and its starter
# sees CreateProcess fail with error 1359, ERROR_INTERNAL_ERROR: a test cannot start its
# program, or the launcher reports that a command cannot be started.
wine_fixed_layout() {
  setarch "$(uname -m)" -R "$@"
}

wine_session_cleanup() {
  set +e
  # What the sourcing script still has running besides the session (tools/test.sh: its builds).
  if declare -F wine_session_before_cleanup >/dev/null; then wine_session_before_cleanup; fi
  if [ -n "$server_pid" ]; then
    WINEPREFIX=$run/prefix wineserver -k 2>/dev/null
    kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  if [ -n "$run" ]; then
    # The prefixes of tests that were killed before they could remove their own.
    for prefix in "$run"/tests/*/prefix; do wine_prefix_end "$prefix"; done
    wine_prefix_end "$run/prefix"
  fi
  [ -n "$run" ] && rm -rf "$run"
}

wine_session_start() {
  local label=$1 tools
  tools=$(dirname "${BASH_SOURCE[0]}")
  run=$(mktemp -d "${TMPDIR:-/tmp}/kit-$label.XXXXXX")
  trap wine_session_cleanup EXIT
  trap 'exit 130' INT TERM

  bash "$tools/wine-env.sh" "$run" >/dev/null
  # shellcheck source=/dev/null
  source "$run/env.sh"
  exec 3>"$run/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 >"$run/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.1; done
  [ -s "$run/display" ] || { echo "$label: Xvfb did not start"; cat "$run/xvfb.log"; exit 1; }
  export DISPLAY=:$(cat "$run/display")
  wineserver -f -p >"$run/wineserver.log" 2>&1 &
  server_pid=$!
  wine_fixed_layout bash "$tools/wine-env.sh" --init "$run" >/dev/null
}

# Makes the session's prefix the template of the tests' own prefixes (tests/support/own_prefix.sh):
# its server is stopped, so that its files are complete and still, and the folders of system
# DLLs, which the copies share by hard links, are made read-only, so that no test can change
# them for the others. WINEPREFIX then names no prefix: a test that does not run through
# own_prefix.sh fails instead of using the template or the user's own prefix.
wine_session_template() {
  if [ -n "$server_pid" ]; then
    wineserver -k 2>/dev/null || true
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
  (cd "$WINEPREFIX" && find drive_c/windows/system32 drive_c/windows/syswow64 drive_c/windows/winsxs \
    -type f -exec chmod a-w {} +)
  export KIT_TEST_TEMPLATE=$WINEPREFIX KIT_TEST_RUNS=$run/tests
  mkdir -p "$KIT_TEST_RUNS"
  : >"$run/no-prefix"
  export WINEPREFIX=$run/no-prefix
}
