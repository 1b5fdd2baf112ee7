#!/usr/bin/env bash
# Whether the switch reads "ProductCode", seen in Wine's registry trace: only a request whose
# entry point exists may read it. Each run also has to read "Location" and reach RuAppInit,
# so that a silent trace or a run that never got to the library cannot pass.
#   productcode_reads.sh --list                            the rows, one name a line
#   productcode_reads.sh ROW COMPSWITCH_EXE FIXTURE_DIR 32|64
# Runs in the test prefix (WINEPREFIX and a running wineserver come from the test run).
set -u

# name | fixture | options | whether ProductCode is read
rows=(
  "no_option|v7_0_0_0||no"
  "options_in_lower_case|v7_0_0_0|/startqxc /stopqxc|no"
  "start_request|v7_0_0_0|/STARTQXC|yes"
  "stop_request|v7_0_0_0|/STOPQXC|yes"
  "start_entry_point_missing_both_options|no_RuStartComponent|/STARTQXC /STOPQXC|no"
  "stop_entry_point_missing|no_RuStopComponent|/STOPQXC|no"
)
if [ "${1:-}" = --list ]; then
  for row in "${rows[@]}"; do echo "${row%%|*}"; done
  exit 0
fi
wanted=$1 program=$2 fixtures=$3 bits=$4
found=
for row in "${rows[@]}"; do [ "${row%%|*}" = "$wanted" ] && found=$row; done
[ -n "$found" ] || { echo "no row $wanted"; exit 2; }

key='HKLM\SOFTWARE\Orbenda\Quarvex'
work=$(mktemp -d "${TMPDIR:-/tmp}/compswitch-reads.XXXXXX")

winpath() { printf 'Z:%s' "${1//\//\\}"; }
clear_key() {
  wine reg delete "$key" /f /reg:32 >/dev/null 2>&1
  wine reg delete "$key" /f /reg:64 >/dev/null 2>&1
}
cleanup() { clear_key; rm -rf "$work"; }
trap cleanup EXIT

IFS='|' read -r label fixture options reads <<<"$found"
folder=$work/product
mkdir -p "$folder"
cp "$fixtures/switch_$fixture/QXUI50.dll" "$folder/"
clear_key
wine reg add "$key" /v Location /t REG_SZ /d "$(winpath "$folder")" /f "/reg:$bits" >/dev/null
wine reg add "$key" /v ProductCode /t REG_SZ /d '{5A1C-QX-0702}' /f "/reg:$bits" >/dev/null
log=$work/calls.log
trace=$work/trace.txt
# shellcheck disable=SC2086 # the options are words of the command line
QXUI_TEST_LOG=$(winpath "$log") WINEDEBUG=+reg timeout 60 wine "$program" $options \
  >/dev/null 2>"$trace"
rc=$?
fault=
[ $rc -eq 0 ] || fault="exit status $rc"
grep -q 'RegQueryValueExA.*"Location"' "$trace" || fault="$fault; no read of Location in the trace"
grep -qx $'RuAppInit 0\r' "$log" 2>/dev/null || fault="$fault; the library got no RuAppInit"
if grep -q '"ProductCode"' "$trace"; then read=yes; else read=no; fi
[ "$read" = "$reads" ] || fault="$fault; ProductCode read: $read, expected: $reads"
if [ -n "$fault" ]; then
  echo "FAIL $label: ${fault#; }"
  exit 1
fi
echo "ok   $label (ProductCode read: $read)"
