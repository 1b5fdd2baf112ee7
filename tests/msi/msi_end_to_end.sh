#!/usr/bin/env bash
# The kit on a product that Wine's Windows Installer installed, each row in a Wine prefix of
# its own (the test's own, or, run alone, one made here and removed however the row ends):
#   hotfix         kitcheck with the deployment's options; Ferrwind over a list that applies
#                  the hotfix package (a minor upgrade that asks for a restart), then again as
#                  a deployment tool's retry; then packages that msiexec cannot open
#   sealed         the kit sealed on Linux once the hotfix package and its list are in it;
#                  Ferrwind /VERIFY= with its pin applies the hotfix; then one byte of the
#                  package is changed: refused with code 6, msiexec never starts
#   other_bitness  only the product of the other bitness is installed: refused, nothing runs
#   switch         compswitch on an installed Quarvex 7, with the ProductCode its package wrote
# The full exit codes are read on the Windows side (boxwatch, GetExitCodeProcess): a Unix shell
# sees them cut to 8 bits.
#   msi_end_to_end.sh ROW BITS FERRWIND KITCHECK COMPSWITCH BOXWATCH FILEVERSION FIXTURES
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/packaging/linux_seal.sh
source "$here/../packaging/linux_seal.sh"

# The session (prefix, wineserver, display) belongs to this outer run, which removes it
# however the steps end; the steps run under a time limit below the test's, so that a step
# that hangs still leaves nothing behind.
if [ "${1:-}" != --steps ]; then
  case ${1:-} in hotfix | sealed | other_bitness | switch) ;; *) echo "no row ${1:-}"; exit 2 ;; esac
  # Under the test run each test already has a prefix of its own (tests/support/own_prefix.sh);
  # run alone, the row makes one.
  if [ -z "${KIT_TEST_TEMPLATE:-}" ]; then
    # shellcheck source=tools/wine-session.sh
    source "$here/../../tools/wine-session.sh"
    wine_session_start "msi-$1"
    set -e
  else
    run=$(mktemp -d "${TMPDIR:-/tmp}/kit-msi-$1.XXXXXX")
    trap 'rm -rf "$run"' EXIT
  fi
  # The steps' scratch folder.
  export run
  status=0
  limit=200
  timeout $limit bash "$0" --steps "$@" || status=$?
  if [ $status -eq 124 ]; then echo "msi_end_to_end.$1: FAILED, stopped after $limit s"; fi
  exit $status
fi
shift
row=$1 bits=$2 ferrwind=$3 kitcheck=$4 compswitch=$5 boxwatch=$6 fileversion=$7 fixtures=$8
# Code page 1252: its locale is in the session's own folder (LOCPATH).
export LC_ALL=en_US.UTF-8

failed=0
fail() { echo "FAIL: $*"; failed=1; }
# check LABEL ACTUAL EXPECTED
check() {
  if [ "$2" = "$3" ]; then echo "ok: $1: $2"; else fail "$1: got '$2', expected '$3'"; fi
}

drive=$WINEPREFIX/drive_c
kit='C:\kit'
mkdir -p "$drive/kit" "$drive/elsewhere"
cp "$ferrwind" "$kitcheck" "$compswitch" "$drive/kit/"
options=(/SILENT /EXITCODE /EXITONFAIL '/LOG=C:\Windows\Logs\QX602-HF3.log')
log_file=$drive/windows/logs/QX602-HF3.log

other=$((96 - bits))
arch() { if [ "$1" = 64 ]; then echo x64; else echo x86; fi; }
# Where the package of each bitness installs, as Windows names it (Location ends with "\").
folder() {
  if [ "$1" = 64 ]; then echo 'C:\Program Files\Orbenda\Quarvex\'; else echo 'C:\Program Files (x86)\Orbenda\Quarvex\'; fi
}
# The detection rule of the README for this bitness, as the deployment tool expands it.
if [ "$bits" = 64 ]; then
  rule='%ProgramFiles%\Orbenda\Quarvex\QXUI50.dll'
else
  rule='%ProgramFiles(x86)%\Orbenda\Quarvex\QXUI50.dll'
fi

# package NAME BITS RELEASE LIBRARY-FOLDER [FOLDER]: FOLDER\NAME.msi (C:\kit unless given, a
# folder of C:), built by wixl, which finds the library only by a path relative to the folder
# it runs in.
package() {
  local into=${5:-$kit}
  into=${into#C:\\}
  into=$drive/${into//\\//}
  mkdir -p "$into"
  (cd "$fixtures" && wixl -a "$(arch "$2")" -D Bits="$2" -D Release="$3" -D Library="$4/QXUI50.dll" \
    -o "$into/$1.msi" "$here/quarvex.wxs") || { echo "wixl failed for $1"; exit 1; }
}
# code COMMAND...: the command's full exit code, read by boxwatch on the Windows side; run
# from a folder other than the kit's.
code() {
  local out
  out=$(cd "$drive/elsewhere" && wine "$boxwatch" "$@" | tr -d '\r')
  sed -n 's/^  exit code //p' <<<"$out" | tail -n 1
}
# install NAME [FOLDER]: msiexec /i FOLDER\NAME.msi (C:\kit unless given)
install() {
  check "msiexec /i $1.msi /qn" "$(code msiexec /i "${2:-$kit}\\$1.msi" /qn)" 0
}
list() { printf '[Ferrowind]\r\n' >"$drive/kit/Ferrwind.ini"; printf '%s\r\n' "$@" >>"$drive/kit/Ferrwind.ini"; }
# report FIELD...: kitcheck's JSON report of the kit for the deployment's options; prints
# kitcheck's exit code, then each field (texts as they are, other values as JSON). A key after
# an array takes it from each of its objects (seal.files.name: the names of all files).
report() {
  # shellcheck disable=SC2154 # $run: the session's folder, from the outer run
  local json=$run/report.json status=0
  (cd "$drive/elsewhere" && wine "$kitcheck" /JSON "$kit" -- "${options[@]}") >"$json" || status=$?
  echo "$status"
  python3 - "$json" "$@" <<'PY'
import json, sys
report = json.load(open(sys.argv[1], encoding="ascii"))
for field in sys.argv[2:]:
    value = report
    for key in field.split("."):
        value = [item[key] for item in value] if isinstance(value, list) else value[key]
    print(value if isinstance(value, str) else json.dumps(value))
PY
}
file_state() { stat -c '%s %Y' "$1"; sha256sum <"$1"; }
# What a run of msiexec leaves in Windows Installer's cache, even for the same package again:
# each cached file's name, size, time and hash (Wine's msiexec writes its copy of the package
# there anew on every run).
installer_cache_state() {
  (cd "$drive/windows/Installer" && find . -type f -printf '%P %s %T@ ' -exec sha256sum {} \; | sort)
}
version_of() { (cd "$drive/elsewhere" && wine "$fileversion" "$1") | tr -d '\r' | sed 's/.*: //'; }
ferrwind_run() { code "$kit\\Ferrwind.exe" "${options[@]}"; }
# The hotfix's list, as the README writes it.
hotfix_entry="app1=msiexec /i \"$kit\\hotfix.msi\" REINSTALL=ALL REINSTALLMODE=vomus /qn /norestart"

case $row in
hotfix)
  package quarvex-6.02 "$bits" 6.02 v6_2_0_0
  package hotfix "$bits" hotfix v6_2_3_0
  install quarvex-6.02
  list "$hotfix_entry"

  echo "-- 1: kitcheck with the deployment's options"
  mapfile -t got < <(report product.location product.ferrwind.accepts launcherExitCode.code warnings)
  check "kitcheck's exit code" "${got[0]}" 0
  check "location: the folder the installer chose" "${got[1]}" "$(folder "$bits")"
  location_unix=${got[1]#C:\\}
  [ -f "$drive/${location_unix//\\//}QXUI50.dll" ] || fail "no QXUI50.dll in ${got[1]}"
  check "the launcher accepts the release" "${got[2]}" true
  check "the predicted exit code" "${got[3]}" 0
  check "warnings" "${got[4]}" '[]'
  check "detection rule before" "$(version_of "$rule")" 6.2.0.0

  echo "-- 2: Ferrwind applies the hotfix"
  check "Ferrwind's exit code" "$(ferrwind_run)" 3010
  check "the log holds app1's end" "$(grep -c 'app1 ended: exit code 3010 ' "$log_file")" 1
  check "the log's result" "$(grep -o 'result: .*' "$log_file" | tr -d '\r')" 'result: 3010: a command needs a restart'
  check "detection rule after" "$(version_of "$rule")" 6.2.3.0

  echo "-- 3: a second run, as a deployment tool's retry"
  mapfile -t got < <(report product.ferrwind.accepts product.fileVersion launcherExitCode.code)
  check "kitcheck's exit code" "${got[0]}" 0
  check "the launcher still accepts the release" "${got[1]}" true
  check "the file version kitcheck judges" "${got[2]}" 6.2.3.0
  check "the predicted exit code" "${got[3]}" 0
  second=$(ferrwind_run)
  check "the log is appended: two runs" "$(grep -c ' - options: ' "$log_file")" 2
  mapfile -t ends < <(sed -n 's/.* app1 ended: exit code \([0-9]*\) .*/\1/p' "$log_file")
  check "the first run's end is kept" "${ends[0]:-}" 3010
  # What msiexec answers for a reinstall of the same version, asked directly.
  direct=$(code msiexec /i "$kit\\hotfix.msi" REINSTALL=ALL REINSTALLMODE=vomus /qn /norestart)
  check "the second run: msiexec's code in the log" "${ends[1]:-}" "$direct"
  case $direct in 0 | 3010) ;; *) fail "msiexec answered $direct for a reinstall of the same version" ;; esac
  check "the second run: Ferrwind passes it on" "$second" "$direct"
  echo "note: the second run answered $second (msiexec: $direct)"

  echo "-- 5: packages that msiexec cannot open"
  printf 'not a package\r\n' >"$drive/kit/broken.msi"
  for broken in missing broken; do
    list "app1=msiexec /i \"$kit\\$broken.msi\" /qn /norestart"
    direct=$(code msiexec /i "$kit\\$broken.msi" /qn /norestart)
    if [ -z "$direct" ] || [ "$direct" = 0 ]; then fail "$broken.msi: msiexec answered '$direct'"; fi
    options[3]="/LOG=C:\\Windows\\Logs\\$broken.log"
    check "$broken.msi: Ferrwind's exit code" "$(ferrwind_run)" 4
    check "$broken.msi: msiexec's code in the log" \
      "$(sed -n 's/.* app1 ended: exit code \([0-9]*\) .*/\1/p' "$drive/windows/logs/$broken.log")" "$direct"
    echo "note: msiexec answered $direct for $broken.msi"
  done
  ;;

sealed)
  # The product's own package is not part of the kit.
  package quarvex-6.02 "$bits" 6.02 v6_2_0_0 'C:\packages'
  package hotfix "$bits" hotfix v6_2_3_0
  install quarvex-6.02 'C:\packages'
  list "$hotfix_entry"
  installed="$(folder "$bits")QXUI50.dll"
  installed_unix=$drive/${installed#C:\\}
  installed_unix=${installed_unix//\\//}

  echo "-- 7: the kit sealed on Linux, once the package and its list are in it"
  pin=$(linux_seal "$drive/kit")
  check "the seal's files" "$(cut -c67- "$drive/kit/SHA256SUMS" | tr '\n' ' ')" \
    "Ferrwind.exe Ferrwind.ini compswitch.exe hotfix.msi kitcheck.exe "
  (cd "$drive/kit" && sha256sum --strict --quiet -c SHA256SUMS) || fail "sha256sum -c refuses the seal"
  cp "$drive/kit/SHA256SUMS" "$run/sealed-on-linux"

  echo "-- 8: kitcheck /SEAL writes the same file and prints the same pin"
  status=0
  sealing=$(cd "$drive/elsewhere" && wine "$kitcheck" /SEAL "$kit" -- "${options[@]}" | tr -d '\r') ||
    status=$?
  check "kitcheck /SEAL's exit code" "$status" 0
  cmp -s "$run/sealed-on-linux" "$drive/kit/SHA256SUMS" ||
    fail "kitcheck wrote another SHA256SUMS: $(diff "$run/sealed-on-linux" "$drive/kit/SHA256SUMS")"
  check "kitcheck's pin" "$(sed -n 's/^Pin: //p' <<<"$sealing")" "$pin"
  check "kitcheck's install command line" "$(sed -n '/^Install command line:$/{n;p}' <<<"$sealing")" \
    "  Ferrwind.exe ${options[*]} /VERIFY=$pin"
  options+=("/VERIFY=$pin")

  echo "-- 9: kitcheck with the pin among the deployment's options"
  mapfile -t got < <(report formatVersion seal.pinMatches seal.holds seal.files.name \
    seal.files.verdict launcherExitCode.code warnings)
  check "kitcheck's exit code" "${got[0]}" 0
  check "the report's format" "${got[1]}" 2
  check "the pin matches SHA256SUMS" "${got[2]}" true
  check "the seal holds" "${got[3]}" true
  check "the files judged" "${got[4]}" '["Ferrwind.exe", "Ferrwind.ini", "compswitch.exe", "hotfix.msi", "kitcheck.exe"]'
  check "their verdicts" "${got[5]}" '["matches", "matches", "matches", "matches", "matches"]'
  check "the predicted exit code" "${got[6]}" 0
  check "warnings" "${got[7]}" '[]'
  check "detection rule before" "$(version_of "$rule")" 6.2.0.0

  echo "-- 10: the sealed kit applies the hotfix"
  check "Ferrwind's exit code" "$(ferrwind_run)" 3010
  check "the log holds app1's end" "$(grep -c 'app1 ended: exit code 3010 ' "$log_file")" 1
  check "the log's seal line" "$(grep -o ' - seal: .*' "$log_file" | tr -d '\r')" \
    " - seal: holds: SHA256SUMS has the pinned hash $pin, 5 files match"
  check "detection rule after" "$(version_of "$rule")" 6.2.3.0

  echo "-- 11: one byte of the package changed"
  package_file=$drive/kit/hotfix.msi
  sealed_hash=$(sha256sum <"$package_file" | cut -c1-64)
  at=$(($(stat -c %s "$package_file") / 2))
  byte=$(od -An -t u1 -j "$at" -N 1 "$package_file" | tr -d ' ')
  printf "$(printf '\\x%02x' $((byte ^ 0xff)))" | dd of="$package_file" bs=1 seek="$at" conv=notrunc status=none
  installed_before=$(file_state "$installed_unix") cache_before=$(installer_cache_state)
  [ -n "$cache_before" ] || fail "Windows Installer's cache is empty after the hotfix"
  options[3]='/LOG=C:\Windows\Logs\changed.log'
  changed_log=$drive/windows/logs/changed.log
  changed_hash=$(sha256sum <"$package_file" | cut -c1-64)
  fault="hotfix.msi has changed: expected $sealed_hash, found $changed_hash"
  mapfile -t got < <(report seal.pinMatches seal.holds seal.fault seal.files.verdict \
    launcherExitCode.code warnings)
  check "kitcheck's exit code" "${got[0]}" 2
  check "the pin still matches SHA256SUMS" "${got[1]}" true
  check "the seal holds" "${got[2]}" false
  check "the fault names the file" "${got[3]}" "$fault"
  check "the verdicts" "${got[4]}" '["matches", "matches", "matches", "changed", "matches"]'
  check "the predicted exit code" "${got[5]}" 6
  check "the warning" "${got[6]}" \
    "$(python3 -c 'import json, sys; print(json.dumps(sys.argv[1:]))' \
      "the kit does not hold its seal: $fault; the launcher would run nothing")"
  check "Ferrwind's exit code" "$(ferrwind_run)" 6
  check "the log's entry lines: msiexec never started" "$(grep -c ' app[0-9]' "$changed_log")" 0
  check "the log's seal line names the file" "$(grep -o ' - seal: .*' "$changed_log" | tr -d '\r')" \
    " - seal: does not hold: $fault; nothing is run"
  check "the log's result" "$(grep -o 'result: .*' "$changed_log" | tr -d '\r')" \
    'result: 6: the kit does not hold its seal'
  check "the installed file is untouched (size, time, hash)" "$(file_state "$installed_unix")" \
    "$installed_before"
  check "Windows Installer's cache is untouched" "$(installer_cache_state)" "$cache_before"
  check "detection rule after the refusal" "$(version_of "$rule")" 6.2.3.0
  ;;

other_bitness)
  # The product of the other bitness, and the hotfix for it in the list: were the list run,
  # the installed file's version would change.
  package quarvex-6.02 "$other" 6.02 other_bitness_v6_2_0_0
  package hotfix "$other" hotfix v6_2_3_0
  install quarvex-6.02
  list "$hotfix_entry" "app2=cmd /c echo ran>$kit\\ran.txt"
  installed="$(folder "$other")QXUI50.dll"

  echo "-- 4: only the product of the other bitness is installed"
  mapfile -t got < <(report product.ferrwind.accepts launcherExitCode.code warnings)
  check "kitcheck's exit code" "${got[0]}" 1
  check "the launcher refuses" "${got[1]}" false
  check "the predicted exit code" "${got[2]}" 1
  grep -qF "registered in the $other-bit registry view only" <<<"${got[3]}" ||
    fail "no warning about the $other-bit registry view: ${got[3]}"
  check "Ferrwind's exit code" "$(ferrwind_run)" 1
  grep -q ' - release: .*refused' "$log_file" || fail "the log holds no refusal"
  check "the log's entry lines" "$(grep -c ' app[0-9]' "$log_file")" 0
  [ ! -e "$drive/kit/ran.txt" ] || fail "a command of the list ran"
  check "the installed file is untouched" "$(version_of "$installed")" 6.2.0.0
  ;;

switch)
  package quarvex-7 "$bits" 7 switch_v7_0_0_0
  install quarvex-7
  product_code=$(wixl -E -D Bits="$bits" -D Release=7 -D Library=x "$here/quarvex.wxs" |
    sed -n 's/.*<Product Id="\([^"]*\)".*/{\1}/p')
  written=$(wine reg query 'HKLM\SOFTWARE\Orbenda\Quarvex' /v ProductCode "/reg:$bits" |
    tr -d '\r' | sed -n 's/.*REG_SZ *//p') || true
  check "the ProductCode the package wrote" "$written" "$product_code"
  code_hex=$(printf '%s' "$product_code" | od -An -tx1 | tr -d ' \n')
  export QXUI_TEST_LOG='C:\kit\qxui.log'
  switch_log=$drive/windows/logs/compswitch.log

  echo "-- 6: compswitch starts and stops the components"
  for request in /STARTQXC /STOPQXC; do
    check "compswitch $request" \
      "$(code "$kit\\compswitch.exe" $request /EXITCODE '/LOG=C:\Windows\Logs\compswitch.log')" 0
  done
  tr -d '\r' <"$switch_log" >"$run/switch.log"
  tr -d '\r' <"$drive/kit/qxui.log" >"$run/qxui.log"
  # The library that the package installed, by the path that the release check judges.
  mapfile -t got < <(report product.shortPath product.compswitch.accepts)
  check "compswitch accepts the release" "${got[2]}" true
  check "the switch loaded the installed library" "$(grep -cxF -- "- load: ${got[1]}" \
    <(cut -d' ' -f3- "$run/switch.log"))" 2
  for call in 'RuAppInit: returned' 'RuStartComponent: returned' 'RuStopComponent: returned' \
    'RuAppShutdown: returned' 'result: 0:'; do
    grep -qF -- " - $call" "$run/switch.log" || fail "the switch's log lacks '$call'"
  done
  for request in RuStartComponent RuStopComponent; do
    check "$request in the library's log" \
      "$(grep -c "^$request window=desktop code=${#product_code}:$code_hex delta=Delta zero=0\$" "$run/qxui.log")" 1
  done
  ;;
esac

if [ $failed -ne 0 ]; then
  for f in "$drive"/windows/logs/*.log "$drive/kit/qxui.log" "$run/report.json"; do
    [ -f "$f" ] && { echo "--- $f"; tr -d '\r' <"$f"; }
  done
  echo "msi_end_to_end.$row: FAILED"
  exit 1
fi
echo "msi_end_to_end.$row: passed"
