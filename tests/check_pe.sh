#!/usr/bin/env bash
# Checks a built Windows program the way a clean Windows machine will judge it: it may import
# only the DLLs that Windows takes from the system folder alone (KnownDLLs), and it must have
# the expected subsystem. Any other imported DLL, a system one such as version.dll included,
# is looked for in the program's own folder first.
#   check_pe.sh OBJDUMP gui|console FILE...
# Exit 0 when every file passes; otherwise it names each fault and exits 1.
set -u
objdump=$1 subsystem=$2
shift 2
allowed='^(kernel32|user32|advapi32|msvcrt)\.dll$'
case $subsystem in
  gui) want='(Windows GUI)' ;;
  console) want='(Windows CUI)' ;;
  *) echo "unknown subsystem $subsystem"; exit 2 ;;
esac
status=0
for file in "$@"; do
  if ! dump=$("$objdump" -p "$file" 2>&1); then
    echo "$file: objdump failed: $dump"; status=1; continue
  fi
  dlls=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$dump")
  if [ -z "$dlls" ]; then
    echo "$file: no imports found"; status=1
  fi
  for dll in $dlls; do
    if ! grep -qE "$allowed" <<<"$dll"; then
      echo "$file: imports $dll, which is none of KERNEL32, USER32, ADVAPI32 and msvcrt (a clean Windows machine may lack it, or take it from the program's own folder)"; status=1
    fi
  done
  if ! grep -E '^Subsystem' <<<"$dump" | grep -qF "$want"; then
    echo "$file: subsystem is not $want: $(grep -E '^Subsystem' <<<"$dump")"; status=1
  fi
  [ $status -eq 0 ] && echo "$file: $subsystem, imports $(tr '\n' ' ' <<<"$dlls")"
done
exit $status
