#!/usr/bin/env bash
# The owner, caption, text and style of every message box the launcher shows, in order, read
# from Wine's relay trace of MessageBoxA: a watcher in another process sees the box but not
# the style it was asked for. boxwatch dismisses each box with OK and prints it, so the run
# ends and shows that the boxes really appeared.
#   box_style.sh --list      the rows, one name a line
#   box_style.sh ROW FERRWIND_EXE BOXWATCH_EXE LAUNCHPROBE_EXE FIXTURE_DIR 32|64
# Runs in the test prefix (WINEPREFIX, a running wineserver and DISPLAY come from the test
# run). The launcher, started by boxwatch, takes WINEDEBUG from the environment it inherits,
# and its trace goes to the standard error of the wine command that started boxwatch.
set -u
here=$(dirname "${BASH_SOURCE[0]}")

# row | fixture | launcher options | boxes in order | runs of app1
# A box: refusal, abnormal, starting:KEY, finished:KEY, failed:KEY:CODE (KEY of the list).
rows=(
  "refused|v6_3_0_0||refusal|0"
  "refused_debug|v6_3_0_0|/DEBUG|refusal abnormal|0"
  "accepted_debug|v6_2_0_0|/DEBUG|starting:app1 finished:app1 starting:app2 failed:app2:0x2 finished:app2|1"
)
# The launch list: one command that runs (named without a path: the launcher finds it in its
# own folder) and one program that does not exist.
declare -A list=([app1]="launchprobe.exe label=ran" [app2]="missing.exe")

if [ "${1:-}" = --list ]; then
  for row in "${rows[@]}"; do echo "${row%%|*}"; done
  exit 0
fi
wanted=$1 launcher=$2 boxwatch=$3 probe=$4 fixtures=$5 bits=$6

found=
for row in "${rows[@]}"; do [ "${row%%|*}" = "$wanted" ] && found=$row; done
[ -n "$found" ] || { echo "no row $wanted"; exit 2; }
IFS='|' read -r _ fixture options boxes runs <<<"$found"

work=$(mktemp -d "${TMPDIR:-/tmp}/launcher-boxes.XXXXXX")
# shellcheck source=tests/programs/wine_run.sh
source "$here/../programs/wine_run.sh"
product_key='HKLM\SOFTWARE\Orbenda\Quarvex'
debug_key='HKCU\Software\Wine\Debug'
cleanup() {
  end_leftovers
  restore_kept_keys
  rm -rf "$work"
}
trap cleanup EXIT
keep_key "$product_key" 32
keep_key "$product_key" 64
keep_key "$debug_key"

# MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL, as the relay trace prints it.
style=00001030
refusal="This hotfix is valid only for Quarvex 6.02."

# owner|caption|text of one box of the table.
box_of() {
  local kind=${1%%:*} rest=${1#*:} key code
  key=${rest%%:*} code=${rest#*:}
  case $kind in
    refusal) echo "desktop|Hotfix Error|$refusal" ;;
    abnormal) echo "none|DEBUG|Abnormal Termination" ;;
    starting) echo "none|DEBUG|Starting Process [${list[$key]}]" ;;
    finished) echo "none|DEBUG|Finished Process [${list[$key]}]" ;;
    failed) echo "none|DEBUG|Something went wrong while Launching the process [${list[$key]}]; @ERR=$code" ;;
    *) echo "bad box $1" >&2; exit 2 ;;
  esac
}

# A text as Wine's trace writes a string argument.
traced() {
  local s=${1//\\/\\\\}
  printf '"%s"' "${s//\"/\\\"}"
}

mkdir -p "$work/product" "$work/kit"
cp "$fixtures/$fixture/QXUI50.dll" "$work/product/"
cp "$launcher" "$work/kit/Ferrwind.exe"
cp "$probe" "$work/kit/launchprobe.exe"
{
  echo "[Ferrowind]"
  for key in "${!list[@]}"; do echo "$key=${list[$key]}"; done
} >"$work/kit/Ferrwind.ini"
wine reg delete "$product_key" /f /reg:32 >/dev/null 2>&1
wine reg delete "$product_key" /f /reg:64 >/dev/null 2>&1
wine reg add "$product_key" /v Location /t REG_SZ /d "$(winpath "$work/product")" /f "/reg:$bits" >/dev/null
# The relay trace only of the two calls that matter, for this run alone.
wine reg add "$debug_key" /v RelayInclude /t REG_SZ /d 'user32.MessageBoxA;user32.GetDesktopWindow' /f >/dev/null

# shellcheck disable=SC2086 # the options are words of the command line
KIT_PROBE_LOG=$(winpath "$work/probe.log") WINEDEBUG=+relay timeout 90 \
  wine "$boxwatch" "$(winpath "$work/kit/Ferrwind.exe")" $options >"$work/boxes.txt" 2>"$work/trace.txt"
rc=$?
wine reg delete "$debug_key" /v RelayInclude /f >/dev/null 2>&1

faults=()
fault() { faults+=("$*"); }
[ $rc -eq 0 ] || fault "boxwatch ended with status $rc (124: still running after 90 s)"

# The desktop window as GetDesktopWindow returned it (to the launcher and inside user32).
desktops=$(sed -nE 's/^[0-9a-f]+:Ret  user32\.GetDesktopWindow\(\) retval=([0-9a-f]+) .*/\1/p' \
  "$work/trace.txt" | sort -u)
desktop=
if [ "$(wc -w <<<"$desktops")" -eq 1 ] && [ $((16#$desktops)) -ne 0 ]; then
  desktop=$desktops
elif [[ $boxes == *refusal* ]]; then
  fault "no single desktop window in the trace: '$desktops'"
fi

# Each MessageBoxA call, in order: owner, text, caption, style (strings as the trace quotes
# them, each after its address).
call_line='^[0-9a-f]+:Call user32\.MessageBoxA\(([0-9a-f]+),[0-9a-f]+ (".*"),[0-9a-f]+ ("[^"]*"),([0-9a-f]+)\) ret=[0-9a-f]+$'
mapfile -t calls < <(grep -E '^[0-9a-f]+:Call user32\.MessageBoxA\(' "$work/trace.txt")
mapfile -t shown < <(sed -n 's/^  box: //p' "$work/boxes.txt" | tr -d '\r')
read -ra expected <<<"$boxes"
[ ${#calls[@]} -eq ${#expected[@]} ] || fault "${#calls[@]} MessageBoxA calls, expected ${#expected[@]}"
[ ${#shown[@]} -eq ${#expected[@]} ] || fault "${#shown[@]} boxes dismissed, expected ${#expected[@]}"
for i in "${!expected[@]}"; do
  IFS='|' read -r owner caption text <<<"$(box_of "${expected[$i]}")"
  [ "${shown[$i]:-}" = "[$caption] $text" ] ||
    fault "box $i dismissed: '${shown[$i]:-}', expected '[$caption] $text'"
  if ! [[ ${calls[$i]:-} =~ $call_line ]]; then
    fault "box $i: no MessageBoxA call read from '${calls[$i]:-}'"
    continue
  fi
  got_owner=${BASH_REMATCH[1]}
  got="${BASH_REMATCH[2]}|${BASH_REMATCH[3]}|${BASH_REMATCH[4]}"
  want="$(traced "$text")|$(traced "$caption")|$style"
  [ "$got" = "$want" ] || fault "box $i: text|caption|style $got, expected $want"
  case $owner in
    none) [ $((16#$got_owner)) -eq 0 ] || fault "box $i: owner $got_owner, expected none" ;;
    desktop)
      if [ -z "$desktop" ] || [ $((16#$got_owner)) -ne $((16#$desktop)) ]; then
        fault "box $i: owner $got_owner, expected the desktop window ${desktop:-(unknown)}"
      fi ;;
  esac
done
# Each box returned IDOK: the watcher's OK, not a box that failed to show.
oks=$(grep -cE '^[0-9a-f]+:Ret  user32\.MessageBoxA\(\) retval=0+1 ' "$work/trace.txt")
[ "$oks" -eq ${#expected[@]} ] || fault "$oks MessageBoxA calls returned IDOK, expected ${#expected[@]}"
grep -qx '  exit code 0' <(tr -d '\r' <"$work/boxes.txt") || fault "the launcher's exit code was not 0"
ran=$(grep -c 'label=ran' "$work/probe.log" 2>/dev/null)
[ "${ran:-0}" -eq "$runs" ] || fault "app1 ran ${ran:-0} times, expected $runs"

if [ ${#faults[@]} -gt 0 ]; then
  echo "FAIL $wanted (the launcher's $bits-bit build):"
  printf '  %s\n' "${faults[@]}"
  echo "boxes dismissed:"; sed 's/^/  /' "$work/boxes.txt"
  echo "MessageBoxA calls in the trace:"; printf '  %s\n' "${calls[@]}"
  exit 1
fi
echo "ok   $wanted: ${#expected[@]} box(es), each with its owner and style $style"
for call in "${calls[@]}"; do echo "  $call"; done
exit 0
