#!/usr/bin/env bash
# The kit's demonstration, in a fresh Wine prefix on a private X display. First the job of a
# deployment: Windows Installer (msiexec) installs Quarvex 6.02 from a package that wixl builds;
# the kit archive of the x86_64 build is unpacked and given a hotfix package (a minor upgrade)
# and its launch list, then sealed (SHA256SUMS and its pin, on Linux and again by kitcheck
# /SEAL, which writes the same file); kitcheck reports on it for the deployment's options;
# Ferrwind.exe /VERIFY=PIN runs it as a deployment tool would, silently, with a log and an exit
# code; the detection rule is read before and after. Then one byte of the package is changed:
# kitcheck and the launcher refuse the kit, and nothing runs. Then, shorter: Ferrwind.exe
# /DEBUG with each box as it is dismissed, and the refusal of another release. What it starts
# it stops again, by pid, however the run ends.
#   tools/demo.sh            (KIT_BUILD_DIR=DIR uses an x86_64 build folder of your own)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

say() { printf '\ndemo: %s\n' "$*"; }

bash tools/setup.sh
build=${KIT_BUILD_DIR:-$root/build/x86_64}
if [ -z "${KIT_BUILD_DIR:-}" ]; then
  cmake --preset x86_64 >/dev/null
fi
say "building the kit archive and the demonstration's helpers"
cmake --build "$build" -j "$(nproc)" --target kit launchprobe boxwatch_program proberecords_program \
  fileversion kit_fixtures >/dev/null
bin=$build/bin
archive=$(ls "$build"/kit/QuarvexHotfixKit-*.zip)

start=$SECONDS
say "making a fresh Wine prefix and a private X display (about 10 s)"
source tools/wine-session.sh
wine_session_start demo
# shellcheck source=tests/packaging/linux_seal.sh
source tests/packaging/linux_seal.sh
export LC_ALL=en_US.UTF-8
# Every Windows program of the demonstration with the fixed address layout (wine_fixed_layout).
wine() { wine_fixed_layout wine "$@"; }

drive=$WINEPREFIX/drive_c
mkdir -p "$drive/packages" "$drive/kits" "$drive/elsewhere"
# package NAME RELEASE LIBRARY-FOLDER: C:\packages\NAME.msi; wixl finds the library only by a
# path relative to the folder it runs in.
package() {
  (cd "$bin/fixtures" && wixl -a x64 -D Bits=64 -D Release="$2" -D Library="$3/QXUI50.dll" \
    -o "$drive/packages/$1.msi" "$root/tests/msi/quarvex.wxs")
}
# run COMMAND...: runs it from another folder than the kit's, printing each box as OK is
# pressed on it and then the full exit code (a Unix shell would see it cut to 8 bits).
run() { (cd "$drive/elsewhere" && wine "$bin/boxwatch.exe" --pause 300 "$@") | tr -d '\r'; }
rule='%ProgramFiles%\Orbenda\Quarvex\QXUI50.dll'
detect() { (cd "$drive/elsewhere" && wine "$bin/fileversion.exe" "$rule") | tr -d '\r' | sed 's/.*: //'; }
package quarvex-6.02 6.02 v6_2_0_0
package QX602-HF3 hotfix v6_2_3_0
package quarvex-7.0 7 v7_0_0_0

say "1. Windows Installer installs Quarvex 6.02: msiexec /i C:\\packages\\quarvex-6.02.msi /qn"
run msiexec /i 'C:\packages\quarvex-6.02.msi' /qn
echo "  the product key, as the installer wrote it:"
wine reg query 'HKLM\SOFTWARE\Orbenda\Quarvex' /reg:64 | tr -d '\r' | sed -n '/./s/^ */    /p'
before=$(detect)
echo "  detection rule \"$rule\", version >= 6.2.3.0: $before, not installed"

kit='C:\kits\QX602-HF3'
(cd "$drive/kits" && unzip -q "$archive" && mv "$(basename "$archive" .zip)" QX602-HF3)
cp "$drive/packages/QX602-HF3.msi" "$drive/kits/QX602-HF3/"
hotfix_entry="app1=msiexec /i QX602-HF3.msi REINSTALL=ALL REINSTALLMODE=vomus /qn /norestart"
printf '%s\r\n' "$hotfix_entry" >>"$drive/kits/QX602-HF3/Ferrwind.ini"
say "2. the kit: $(basename "$archive") unpacked into $kit, with the hotfix package (a minor upgrade
      of Quarvex 6.02 that raises QXUI50.dll to 6.2.3.0) and one entry added to its Ferrwind.ini:"
(cd "$drive/kits/QX602-HF3" && ls | sed 's/^/    /')
echo "    $hotfix_entry"

say "3. the kit sealed, now that it holds what it will run: on Linux, in the kit folder,
      $linux_seal_lines_command > SHA256SUMS
      sha256sum SHA256SUMS"
pin=$(linux_seal "$drive/kits/QX602-HF3")
sed 's/^/    /' "$drive/kits/QX602-HF3/SHA256SUMS"
echo "  the pin, for the deployment tool's command line: $pin"
cp "$drive/kits/QX602-HF3/SHA256SUMS" "$run/sealed-on-linux"
options=(/SILENT /EXITCODE /EXITONFAIL '/LOG=C:\Windows\Logs\QX602-HF3.log')
echo "  the same on Windows: kitcheck.exe /SEAL $kit -- ${options[*]}"
(cd "$drive/elsewhere" && wine "$drive/kits/QX602-HF3/kitcheck.exe" /SEAL "$kit" -- "${options[@]}") |
  tr -d '\r' | sed 's/^/    /'
if cmp -s "$run/sealed-on-linux" "$drive/kits/QX602-HF3/SHA256SUMS" &&
  [ "$(sha256sum "$drive/kits/QX602-HF3/SHA256SUMS" | cut -c1-64)" = "$pin" ]; then
  echo "  kitcheck wrote the very SHA256SUMS that sha256sum wrote: the same file, the same pin"
else
  echo "  kitcheck wrote another SHA256SUMS: this is a fault"
  exit 1
fi

options+=("/VERIFY=$pin")
say "4. kitcheck, as a requirement rule would run it: kitcheck.exe $kit -- ${options[*]}"
status=0
(cd "$drive/elsewhere" && wine "$drive/kits/QX602-HF3/kitcheck.exe" "$kit" -- "${options[@]}") |
  tr -d '\r' | sed 's/^/  /' || status=$?
echo "  kitcheck's exit code: $status (0: the kit will run as meant)"

say "5. the deployment tool runs $kit\\Ferrwind.exe ${options[*]}"
result=$(run "$kit\\Ferrwind.exe" "${options[@]}")
echo "$result"
code=$(sed -n 's/^  exit code //p' <<<"$result")
echo "  the log C:\\Windows\\Logs\\QX602-HF3.log:"
tr -d '\r' <"$drive/windows/logs/QX602-HF3.log" | sed 's/^/    /'
case $code in
0 | 1707) verdict="success" ;;
3010) verdict="success, a restart is needed (a soft reboot, as the deployment's restart settings say)" ;;
1641) verdict="success, restart started (hard reboot)" ;;
1618) verdict="retry later: another installation was in progress" ;;
*) verdict="failure" ;;
esac
echo "  what Intune or Configuration Manager makes of $code: $verdict"
after=$(detect)
echo "  detection rule \"$rule\", version >= 6.2.3.0: $before before, $after now: installed"
if [ "$code" != 3010 ] || [ "$after" != 6.2.3.0 ]; then
  echo "  the hotfix was not applied: this is a fault"
  exit 1
fi

package_file=$drive/kits/QX602-HF3/QX602-HF3.msi
at=$(($(stat -c %s "$package_file") / 2))
byte=$(od -An -t u1 -j "$at" -N 1 "$package_file" | tr -d ' ')
printf "$(printf '\\x%02x' $((byte ^ 0xff)))" | dd of="$package_file" bs=1 seek="$at" conv=notrunc status=none
options[3]='/LOG=C:\Windows\Logs\QX602-HF3-changed.log'
say "6. someone who can write the kit folder changes one byte of QX602-HF3.msi (at $at); kitcheck,
      with the same pin: kitcheck.exe $kit -- ${options[*]}"
status=0
(cd "$drive/elsewhere" && wine "$drive/kits/QX602-HF3/kitcheck.exe" "$kit" -- "${options[@]}") |
  tr -d '\r' | tee "$run/changed-report.txt" | sed 's/^/  /' || status=$?
echo "  kitcheck's exit code: $status"
if ! grep -q '^ *Predicted  *6: ' "$run/changed-report.txt"; then
  echo "  kitcheck does not predict 6 for the changed kit: this is a fault"
  exit 1
fi
echo "  the deployment tool runs $kit\\Ferrwind.exe ${options[*]}"
result=$(run "$kit\\Ferrwind.exe" "${options[@]}")
echo "$result"
code=$(sed -n 's/^  exit code //p' <<<"$result")
echo "  the log C:\\Windows\\Logs\\QX602-HF3-changed.log:"
tr -d '\r' <"$drive/windows/logs/QX602-HF3-changed.log" | sed 's/^/    /'
if [ "$code" != 6 ] || grep -q ' app1 ' "$drive/windows/logs/QX602-HF3-changed.log"; then
  echo "  the changed kit was not refused: this is a fault"
  exit 1
fi
echo "  what Intune or Configuration Manager makes of 6: failure; msiexec was never started, and the"
echo "  detection rule still reads $(detect)"

# The walk: the kit's test command as the payload writes down what it was given.
cp "$bin/launchprobe.exe" "$drive/kits/QX602-HF3/"
printf '%s\r\n' '[Ferrowind]' \
  'app1=launchprobe.exe step=1 "an argument with blanks" 100%' \
  'app2="C:\kits\QX602-HF3\not-in-the-kit.exe" /quiet' \
  'app3=launchprobe.exe step=3 exit=3' >"$drive/kits/QX602-HF3/Ferrwind.ini"
export KIT_PROBE_LOG='C:\kits\QX602-HF3\probe.log'
say "7. by hand, Ferrwind.exe /DEBUG over another list (no /VERIFY=, so no seal is checked); each box
      as OK is pressed:"
sed 's/\r$//; s/^/    /' "$drive/kits/QX602-HF3/Ferrwind.ini"
run "$kit\\Ferrwind.exe" /DEBUG
echo "  what each command received (from the payload's own records):"
wine "$bin/proberecords.exe" 'C:\kits\QX602-HF3\probe.log' | tr -d '\r'
rm -f "$drive/kits/QX602-HF3/probe.log"

say "8. Quarvex 6.02 uninstalled and Quarvex 7.0 installed (QXUI50.dll 7.0.0.0); the kit refuses it:"
product_code=$(wixl -E -D Bits=64 -D Release=6.02 -D Library=x "$root/tests/msi/quarvex.wxs" |
  sed -n 's/.*<Product Id="\([^"]*\)".*/{\1}/p')
run msiexec /x "$product_code" /qn | sed "s/exit code/msiexec \/x $product_code: exit code/"
run msiexec /i 'C:\packages\quarvex-7.0.msi' /qn | sed 's/exit code/msiexec \/i: exit code/'
run "$kit\\Ferrwind.exe" /DEBUG
if [ -e "$drive/kits/QX602-HF3/probe.log" ]; then echo "  a command ran: this is a fault"; exit 1; fi
echo "  no command of the list ran"
say "done in $((SECONDS - start)) s after the build; the prefix and the display are removed again"
