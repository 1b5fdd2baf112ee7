#!/usr/bin/env bash
# The access each program asks for when it opens the product key, read from Wine's registry
# trace: the tests run as administrator, so a request for more than reading would pass every
# functional test. Every open of the key must ask for KEY_READ (0x20019) exactly; only
# kitcheck's look into the registry view of the other bitness adds that view's flag
# (KEY_WOW64_64KEY 0x100 in the i686 build, KEY_WOW64_32KEY 0x200 in the x86_64 build). Each
# run must open the key at least once and reach the values of its row, so that a silent trace
# cannot pass. Creating the key counts as a fault whatever the access.
#   product_key_access.sh PROGRAM PROGRAM_EXE BOXWATCH_EXE FIXTURE_DIR 32|64
# PROGRAM is Ferrwind, compswitch or kitcheck. Each run goes through boxwatch, which presses OK
# on any box, so a box shown by mistake ends as a fault instead of a hang. Runs in the test
# prefix (WINEPREFIX, a running wineserver and DISPLAY come from the test run).
set -u
here=$(dirname "${BASH_SOURCE[0]}")
program=$1 exe=$2 boxwatch=$3 fixtures=$4 bits=$5

# program | label | view the product is registered in | fixture | options | must show
# "must show": value names that must be queried, and "other-view" for an open of the other
# view's key.
rows=(
  "Ferrwind|accepted release, empty list|own|v6_2_0_0||Location"
  "compswitch|start request|own|switch_v7_0_0_0|/STARTQXC|Location ProductCode"
  "compswitch|stop request|own|switch_v7_0_0_0|/STOPQXC|Location ProductCode"
  "kitcheck|product in its own view|own|v6_2_0_0||Location"
  "kitcheck|product in the other view only|other|v6_2_0_0||other-view"
)

if [ "$bits" = 32 ]; then other_bits=64 view_flag=100; else other_bits=32 view_flag=200; fi
read_mask=20019
other_mask=$(printf '%x' $((16#$read_mask | 16#$view_flag)))

work=$(mktemp -d "${TMPDIR:-/tmp}/product-key-access.XXXXXX")
# shellcheck source=tests/programs/wine_run.sh
source "$here/wine_run.sh"
key='HKLM\SOFTWARE\Orbenda\Quarvex'
cleanup() {
  end_leftovers
  restore_kept_keys
  rm -rf "$work"
}
trap cleanup EXIT
keep_key "$key" 32
keep_key "$key" 64

# The opens of the product key in a trace, one "CALL MASK NAME" a line. ntdll's trace names
# the key as the caller gave it, or, when kernelbase walks a path into the other view, by its
# last part "Quarvex" below the handle of "Orbenda".
product_key_opens() {
  sed -nE \
    -e 's/^[0-9a-f]+:trace:reg:(NtOpenKeyEx) \([^,]*,L"([^"]*)",([0-9a-f]+),[^)]*\)$/\1 \3 \2/p' \
    -e 's/^[0-9a-f]+:trace:reg:(NtCreateKey) \([^,]*,L"([^"]*)",[^,]*,[0-9a-f]+,([0-9a-f]+),[^)]*\)$/\1 \3 \2/p' \
    "$1" | grep -iE ' ((.*\\\\)?orbenda\\\\quarvex|quarvex)(\\\\)?$'
}

status=0 n=0
for row in "${rows[@]}"; do
  IFS='|' read -r name label view fixture options needs <<<"$row"
  [ "$name" = "$program" ] || continue
  n=$((n + 1))
  folder=$work/product$n kit=$work/kit$n
  mkdir -p "$folder" "$kit"
  cp "$fixtures/$fixture/QXUI50.dll" "$folder/"
  cp "$exe" "$kit/"
  [ "$view" = own ] && reg_bits=$bits || reg_bits=$other_bits
  wine reg delete "$key" /f /reg:32 >/dev/null 2>&1
  wine reg delete "$key" /f /reg:64 >/dev/null 2>&1
  wine reg add "$key" /v Location /t REG_SZ /d "$(winpath "$folder")" /f "/reg:$reg_bits" >/dev/null
  wine reg add "$key" /v ProductCode /t REG_SZ /d '{5A1C-QX-0702}' /f "/reg:$reg_bits" >/dev/null
  args=$options
  [ "$program" = kitcheck ] && args="$(winpath "$kit")"
  trace=$work/trace$n.txt
  # shellcheck disable=SC2086 # the options are words of the command line
  QXUI_TEST_LOG=$(winpath "$work/calls$n.log") WINEDEBUG=+reg timeout 60 \
    wine "$boxwatch" "$(winpath "$kit/$(basename "$exe")")" $args >"$work/out$n.txt" 2>"$trace"
  rc=$?
  faults=()
  [ $rc -eq 0 ] || faults+=("boxwatch ended with status $rc (124: still running after 60 s)")
  if grep -q '^  box: ' "$work/out$n.txt"; then
    faults+=("a message box: $(grep '^  box: ' "$work/out$n.txt" | head -1)")
  fi
  if [ "$program" != kitcheck ] && ! grep -qx '  exit code 0' <(tr -d '\r' <"$work/out$n.txt"); then
    faults+=("exit code not 0: $(grep 'exit code' "$work/out$n.txt")")
  fi
  mapfile -t opens < <(product_key_opens "$trace")
  plain=0 other=0
  for open in "${opens[@]}"; do
    read -r call mask opened <<<"$open"
    if [ "$call" = NtCreateKey ]; then
      faults+=("the key is created, access $mask: $opened")
    elif [ "$mask" = "$read_mask" ]; then
      plain=$((plain + 1))
    elif [ "$program" = kitcheck ] && [ "$mask" = "$other_mask" ]; then
      other=$((other + 1))
    else
      faults+=("opened with access 0x$mask: $opened")
    fi
  done
  [ $plain -gt 0 ] || faults+=("no open with access 0x$read_mask in the trace")
  for need in $needs; do
    if [ "$need" = other-view ]; then
      [ $other -gt 0 ] || faults+=("no open of the other view with access 0x$other_mask")
    elif ! grep -qE "^[0-9a-f]+:trace:reg:RegQueryValueEx[AW] \([0-9a-fA-F]+,L?\"$need\"" "$trace"; then
      faults+=("no query of $need in the trace")
    fi
  done
  if [ ${#faults[@]} -gt 0 ]; then
    echo "FAIL $program, $label:"
    printf '  %s\n' "${faults[@]}"
    status=1
  else
    echo "ok   $program, $label: $plain opens with 0x$read_mask, $other of the other view with 0x$other_mask"
  fi
done
[ $n -gt 0 ] || { echo "no rows for $program"; exit 2; }
exit $status
