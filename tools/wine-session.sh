# Sourced by the scripts that run the kit under Wine (tests, demonstration, benchmark): a
# private Wine prefix, one wineserver kept alive for it and an Xvfb display of its own, all
# stopped (by pid) and removed again when the script exits, however it exits.
#   source tools/wine-session.sh
#   wine_session_start LABEL     makes $run, exports WINEPREFIX, DISPLAY and the rest
# Nothing of the user's own Wine set-up is used or changed.

run= xvfb_pid= server_pid=

wine_session_cleanup() {
  set +e
  if [ -n "$server_pid" ]; then
    WINEPREFIX=$run/prefix wineserver -k 2>/dev/null
    kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  if [ -n "$run" ] && [ -d "$run/prefix" ]; then
    # Each server start leaves /tmp/wine-XXXXXX/server-DEV-INODE, named after the prefix's
    # device and inode: only this run's prefix has that name.
    server_name=$(printf 'server-%x-%x' "$(stat -c %d "$run/prefix")" "$(stat -c %i "$run/prefix")")
    for server_dir in /tmp/wine-*/"$server_name"; do
      [ -d "$server_dir" ] || continue
      rm -rf "$server_dir"
      rmdir "$(dirname "$server_dir")" 2>/dev/null
    done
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
  bash "$tools/wine-env.sh" --init "$run" >/dev/null
}
