#!/usr/bin/env bash
# The log goes only into the very file that its path names. Where anyone may write the log's
# folder, a hard link or a symbolic link at the log's path, or a folder on the way that is a
# link, leads the log into another file; and a pipe's server that a program connects to may act
# as that program unless the program forbids it. For each row, the launcher and the switch each
# run twice with "/EXITCODE /LOG=PATH", and kitcheck predicts the launcher's run beforehand:
#   - a plain log (new, or existing with one name, also by a short name or in another letter
#     case) is written, and the answer is 0;
#   - any other is not written, no file anywhere changes or is made (the file a link leads to
#     stays byte for byte the same), and the answer is 5, as kitcheck predicts, naming why;
#   - every open of the log's path, by each of the three programs, asks for no reparse point to
#     be followed (0x200000) and lets a pipe's server only identify the program
#     (SECURITY_SQOS_PRESENT 0x100000 with the level SECURITY_IDENTIFICATION 0x10000; anonymous,
#     0, would do as well). Wine lets a server impersonate whatever level the client asked for,
#     so the flags are read from Wine's relay trace of CreateFileA and CreateFileW; the pipe's
#     server records that each program's open really reached it.
# Wine follows a Unix symbolic link even when asked not to, so under Wine the link shows as a
# file that the system holds under another path (on Windows the link itself is opened, and is a
# reparse point).
#   log_links.sh --list      the rows, one name a line
#   log_links.sh ROW FERRWIND_EXE COMPSWITCH_EXE KITCHECK_EXE PIPESERVER_EXE FIXTURE_DIR 32|64
# Runs in the test prefix (WINEPREFIX and a running wineserver come from the test run); the
# row's files lie on the prefix's drive C:, where Unix links are what Wine shows.
set -u
here=$(dirname "${BASH_SOURCE[0]}")

# row | the log's path | kitcheck's note on it | written
rows=(
  "new_log|new|does not exist yet: the launcher makes it|yes"
  "existing_log|existing|exists: the launcher appends to it|yes"
  "existing_log_by_a_short_name|short_name|exists: the launcher appends to it|yes"
  "existing_log_in_another_letter_case|letter_case|exists: the launcher appends to it|yes"
  "hard_link|hard_link|a file with more than one name \(a hard link\)|no"
  "symbolic_link|symbolic_link|the system holds it under another path|no"
  "linked_folder_new_log|linked_folder_new|the system holds it under another path|no"
  "linked_folder_existing_log|linked_folder_existing|the system holds it under another path|no"
  "pipe_with_a_server|pipe|not a disk file but a device or a pipe|no"
)
if [ "${1:-}" = --list ]; then
  for row in "${rows[@]}"; do echo "${row%%|*}"; done
  exit 0
fi
wanted=$1 launcher=$2 switch=$3 kitcheck=$4 pipeserver=$5 fixtures=$6 bits=$7
found=
for row in "${rows[@]}"; do [ "${row%%|*}" = "$wanted" ] && found=$row; done
[ -n "$found" ] || { echo "no row $wanted"; exit 2; }
IFS='|' read -r _ kind note written <<<"$found"

: "${WINEPREFIX:?log_links: no WINEPREFIX; run the tests through tools/test.sh}"
work=$(mktemp -d "$WINEPREFIX/drive_c/loglinks.XXXXXX")
work_win="C:\\$(basename "$work")"
# shellcheck source=tests/programs/wine_run.sh
source "$here/../programs/wine_run.sh" || exit 2
product_key='HKLM\SOFTWARE\Orbenda\Quarvex'
debug_key='HKCU\Software\Wine\Debug'
cleanup() {
  [ -d "$work" ] && touch "$work/stop"
  end_leftovers
  wine reg delete "$debug_key" /v RelayInclude /f >/dev/null 2>&1
  restore_kept_keys
  rm -rf "$work"
}
trap cleanup EXIT
keep_key "$product_key" 32
keep_key "$product_key" 64
keep_key "$debug_key"

faults=()
fault() { faults+=("$*"); }

# Two products: the release the launcher accepts and one the switch accepts.
mkdir -p "$work/product62" "$work/product70" "$work/kit" "$work/switch"
cp "$fixtures/v6_2_0_0/QXUI50.dll" "$work/product62/"
cp "$fixtures/switch_v7_0_0_0/QXUI50.dll" "$work/product70/"
cp "$launcher" "$work/kit/Ferrwind.exe"
cp "$kitcheck" "$work/kit/kitcheck.exe"
cp "$switch" "$work/switch/compswitch.exe"
# A list that ends before its first entry: the launcher answers 0 when its log is written.
printf '[Ferrowind]\r\n' >"$work/kit/Ferrwind.ini"
# The product key in the view of the build's bitness only, by one import: the key is removed
# from both views first (the 64-bit view names the 32-bit one's key below Wow6432Node).
install_product() {
  local own=HKEY_LOCAL_MACHINE\\SOFTWARE\\Orbenda\\Quarvex
  local other=HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Orbenda\\Quarvex
  [ "$bits" = 32 ] && { local swap=$own; own=$other other=$swap; }
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[-%s]\r\n\r\n[-%s]\r\n\r\n[%s]\r\n"Location"="%s"\r\n' \
    "$own" "$other" "$own" "${work_win//\\/\\\\}\\\\$1" >"$work/product.reg"
  wine reg import "$work_win\\product.reg" /reg:64 >/dev/null 2>&1 ||
    fault "the product key cannot be written"
}

# The row's fixture for one program in the folder logs_NAME: sets `log` (the Windows path of
# the log) and `log_unix` (where a written log lies; empty for a pipe).
server_pid=
make_fixture() {
  local name=$1 dir=$work/logs_$1 dir_win=$work_win\\logs_$1
  mkdir -p "$dir"
  log=$dir_win\\hotfix.log log_unix=$dir/hotfix.log
  case $kind in
    new) ;;
    existing) printf 'an earlier line\r\n' >"$dir/hotfix.log" ;;
    letter_case)
      printf 'an earlier line\r\n' >"$dir/hotfix.log"
      log=$(tr '[:lower:]' '[:upper:]' <<<"$log") ;;
    short_name)
      # A folder with a long name, named by its short one, as cmd's "%~s" makes it.
      mkdir "$dir/Folder Of The Log"
      log_unix="$dir/Folder Of The Log/hotfix.log"
      printf 'an earlier line\r\n' >"$log_unix"
      printf '@for %%%%I in ("%s") do @echo %%%%~sI\r\n' "$dir_win\\Folder Of The Log\\hotfix.log" \
        >"$work/short.bat"
      log=$(wine cmd /c "$work_win\\short.bat" | tr -d '\r')
      rm -f "$work/short.bat"
      [[ $log == *'~'* ]] || fault "$name: no short name for the log's folder: $log" ;;
    hard_link | symbolic_link)
      printf 'another file: not a log\r\n' >"$dir/other.txt"
      if [ "$kind" = hard_link ]; then ln "$dir/other.txt" "$dir/hotfix.log"
      else ln -s other.txt "$dir/hotfix.log"; fi ;;
    linked_folder_new | linked_folder_existing)
      mkdir "$dir/real"
      ln -s real "$dir/linked"
      [ "$kind" = linked_folder_existing ] && printf 'another file: not a log\r\n' >"$dir/real/hotfix.log"
      log=$dir_win\\linked\\hotfix.log log_unix=$dir/linked/hotfix.log ;;
    pipe)
      log="\\\\.\\pipe\\qxlog-$(basename "$work")-$name" log_unix=
      rm -f "$work/ready" "$work/stop"
      wine "$pipeserver" "qxlog-$(basename "$work")-$name" "$work_win\\ready" \
        "$work_win\\connections_$name" "$work_win\\stop" 120000 >"$work/server_$name.txt" 2>&1 &
      server_pid=$!
      for _ in $(seq 300); do [ -f "$work/ready" ] && break; sleep 0.1; done
      [ -f "$work/ready" ] || fault "$name: the pipe's server did not start" ;;
  esac
}
stop_server() {
  [ -n "$server_pid" ] || return
  touch "$work/stop"
  wait "$server_pid" 2>/dev/null
  server_pid=
}
connections() { grep -c connected "$work/connections_$1" 2>/dev/null || true; }

# Every file and link under the row's folders with what it holds, leaving out the programs'
# traces and the server's records.
snapshot() {
  (cd "$work" && find . \( -name 'trace_*' -o -name 'connections_*' -o -name 'server_*' \
    -o -name ready -o -name stop \) -prune -o -printf '%y|%p|%l\n' | sort |
    while IFS='|' read -r type path target; do
      if [ "$type" = f ]; then echo "f|$path|$(sha256sum <"$path" | cut -c1-64)"
      else echo "$type|$path|$target"; fi
    done)
}

# The relay trace, where a program runs under it, shows only the file opens; set once for the
# row (only the traced runs trace at all), removed again at the end.
wine reg add "$debug_key" /v RelayInclude /t REG_SZ \
  /d 'KERNEL32.CreateFileA;KERNEL32.CreateFileW;KERNELBASE.CreateFileA;KERNELBASE.CreateFileW' \
  /f >/dev/null

# Runs one program under the relay trace of the file opens; sets rc.
traced_run() {
  local trace=$1
  shift
  WINEDEBUG=+relay timeout 90 wine "$@" >"$trace.out" 2>"$trace"
  rc=$?
}

# Each CreateFileA/W call in `trace` whose path is the log's must hold the flags.
check_opens() {
  local who=$1 trace=$2 want opens=0 line path flags
  want=$(tr '[:upper:]' '[:lower:]' <<<"$log")
  local call='^[0-9a-f]+:Call (KERNEL32|KERNELBASE)\.CreateFile[AW]\([0-9a-f]+ L?"(.*)",[0-9a-f]+,[0-9a-f]+,[0-9a-f]+,[0-9a-f]+,([0-9a-f]+),[0-9a-f]+\) ret=[0-9a-f]+$'
  while IFS= read -r line; do
    [[ $line =~ $call ]] || { fault "$who: an open not read from the trace: $line"; continue; }
    path=${BASH_REMATCH[2]//\\\\/\\} flags=$((16#${BASH_REMATCH[3]} & 0xffffffff))
    [ "$(tr '[:upper:]' '[:lower:]' <<<"$path")" = "$want" ] || continue
    opens=$((opens + 1))
    if ((!(flags & 0x200000) || !(flags & 0x100000) || (flags & 0x30000) > 0x10000)); then
      fault "$who opens the log with the flags $(printf '0x%x' $flags): it follows a reparse point or lets a server act as it"
    fi
  done < <(grep -E '^[0-9a-f]+:Call (KERNEL32|KERNELBASE)\.CreateFile[AW]\(' "$trace")
  [ "$opens" -gt 0 ] || fault "$who: no open of $log in the trace"
}

# kitcheck's prediction for the launcher's run, before it: the code and the note on the log.
predict() {
  install_product product62
  traced_run "$work/trace_kitcheck" "$work/kit/kitcheck.exe" /JSON "$work_win\\kit" -- \
    /SILENT /EXITCODE "/LOG=$log"
  check_opens kitcheck "$work/trace_kitcheck"
  local got
  got=$(python3 -c '
import json, sys
report = json.load(open(sys.argv[1], encoding="ascii"))
log = report["launchList"]["log"]
print("%s|%s|%s" % (report["launcherExitCode"]["code"], log["opens"], log["note"]))
' "$work/trace_kitcheck.out" 2>&1)
  local code=${got%%|*} rest=${got#*|}
  local opens=${rest%%|*} got_note=${rest#*|}
  local want_code=5 want_opens=False
  [ "$written" = yes ] && want_code=0 want_opens=True
  [ "$code" = "$want_code" ] || fault "kitcheck predicts $code, expected $want_code ($got)"
  [ "$opens" = "$want_opens" ] || fault "kitcheck: log opens $opens, expected $want_opens"
  [[ $got_note =~ ^$note ]] || fault "kitcheck's note '$got_note', expected one that begins '$note'"
}

# Runs the program `name` twice on its fixture and checks what became of the log.
check_program() {
  local name=$1 exe=$2 product=$3 result=$4 before after run want_rc=5
  make_fixture "$name"
  [ "$name" = Ferrwind ] && predict
  install_product "$product"
  before=$(snapshot)
  local earlier
  earlier=$(connections "$name")
  [ "$written" = yes ] && want_rc=0
  for run in 1 2; do
    traced_run "$work/trace_${name}_$run" "$exe" /EXITCODE "/LOG=$log"
    [ "$rc" = "$want_rc" ] || fault "$name, run $run: exit code $rc, expected $want_rc"
    check_opens "$name, run $run" "$work/trace_${name}_$run"
    if [ "$kind" = pipe ]; then
      local now
      now=$(connections "$name")
      [ "${now:-0}" -gt "${earlier:-0}" ] || fault "$name, run $run: the open did not reach the pipe's server"
      earlier=$now
    fi
  done
  stop_server
  after=$(snapshot)
  if [ "$written" = yes ]; then
    # The log is the one file that changed; it holds both runs, after what it held before.
    local other written_file="|./${log_unix#"$work"/}|"
    other=$(diff <(grep -vF "$written_file" <<<"$before") <(grep -vF "$written_file" <<<"$after"))
    [ -z "$other" ] || fault "$name: files changed besides the log: $other"
    local results
    results=$(grep -c " - result: $result" "$log_unix" 2>/dev/null)
    [ "${results:-0}" -eq 2 ] || fault "$name: ${results:-0} result lines '$result' in the log, expected 2"
    if [ "$kind" != new ] && [ "$(head -n1 "$log_unix")" != $'an earlier line\r' ]; then
      fault "$name: the log's earlier line was lost"
    fi
  else
    [ "$before" = "$after" ] ||
      fault "$name: files changed or made: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | tr '\n' ' ')"
  fi
}

check_program Ferrwind "$work/kit/Ferrwind.exe" product62 "0: "
check_program compswitch "$work/switch/compswitch.exe" product70 "0: "

if [ ${#faults[@]} -gt 0 ]; then
  echo "FAIL $wanted (the $bits-bit builds):"
  printf '  %s\n' "${faults[@]}"
  exit 1
fi
echo "ok   $wanted: the launcher and the switch answer $([ "$written" = yes ] && echo 0 || echo 5), kitcheck predicts it; every open of the log forbids following a link and impersonation"
exit 0
