#!/usr/bin/env bash
# Whether the switch reads "ProductCode", seen in Wine's registry trace: only a request whose
# entry point exists may read it. Each run also has to read "Location" and reach RuAppInit,
# so that a silent trace or a run that never got to the library cannot pass.
#   productcode_reads.sh COMPSWITCH_EXE FIXTURE_DIR 32|64
# Runs in the test prefix (WINEPREFIX and a running wineserver come from the test run).
set -u
program=$1 fixtures=$2 bits=$3
key='HKLM\SOFTWARE\Orbenda\Quarvex'
work=$(mktemp -d "${TMPDIR:-/tmp}/compswitch-reads.XXXXXX")
status=0

winpath() { printf 'Z:%s' "${1//\//\\}"; }
clear_key() {
  wine reg delete "$key" /f /reg:32 >/dev/null 2>&1
  wine reg delete "$key" /f /reg:64 >/dev/null 2>&1
}
cleanup() { clear_key; rm -rf "$work"; }
trap cleanup EXIT

# label | fixture | options | whether ProductCode is read
rows=(
  "no option|v7_0_0_0||no"
  "option in lower case|v7_0_0_0|/startqxc /stopqxc|no"
  "start request|v7_0_0_0|/STARTQXC|yes"
  "stop request|v7_0_0_0|/STOPQXC|yes"
  "start entry point missing, both options|no_RuStartComponent|/STARTQXC /STOPQXC|no"
  "stop entry point missing|no_RuStopComponent|/STOPQXC|no"
)
n=0
for row in "${rows[@]}"; do
  IFS='|' read -r label fixture options reads <<<"$row"
  n=$((n + 1))
  folder=$work/product$n
  mkdir -p "$folder"
  cp "$fixtures/switch_$fixture/QXUI50.dll" "$folder/"
  clear_key
  wine reg add "$key" /v Location /t REG_SZ /d "$(winpath "$folder")" /f "/reg:$bits" >/dev/null
  wine reg add "$key" /v ProductCode /t REG_SZ /d '{5A1C-QX-0702}' /f "/reg:$bits" >/dev/null
  log=$work/calls$n.log
  # shellcheck disable=SC2086 # the options are words of the command line
  QXUI_TEST_LOG=$(winpath "$log") WINEDEBUG=+reg timeout 60 wine "$program" $options \
    >/dev/null 2>"$work/trace$n.txt"
  rc=$?
  trace=$work/trace$n.txt
  fault=
  [ $rc -eq 0 ] || fault="exit status $rc"
  grep -q 'RegQueryValueExA.*"Location"' "$trace" || fault="$fault; no read of Location in the trace"
  grep -qx $'RuAppInit 0\r' "$log" 2>/dev/null || fault="$fault; the library got no RuAppInit"
  if grep -q '"ProductCode"' "$trace"; then read=yes; else read=no; fi
  [ "$read" = "$reads" ] || fault="$fault; ProductCode read: $read, expected: $reads"
  if [ -n "$fault" ]; then
    echo "FAIL $label: ${fault#; }"
    status=1
  else
    echo "ok   $label (ProductCode read: $read)"
  fi
done
exit $status
