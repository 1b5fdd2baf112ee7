#!/usr/bin/env bash
# The launcher's demonstration. In a fresh Wine prefix on a private X display it installs a
# sample Quarvex of release 6.02 and a sample hotfix kit, runs Ferrwind.exe /DEBUG, prints each
# message box as it is dismissed, shows what each command of the launch list received, and
# then runs the launcher once more against a wrong release (6.3) to show the refusal.
# What it starts it stops again, by pid, however the run ends.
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
say "building the launcher and the demonstration's helpers"
cmake --build "$build" -j "$(nproc)" --target Ferrwind launchprobe boxwatch_program proberecords_program kit_fixtures >/dev/null
bin=$build/bin

say "making a fresh Wine prefix and a private X display (about 10 s)"
source tools/wine-session.sh
wine_session_start demo

drive=$WINEPREFIX/drive_c
product='C:\Program Files\Orbenda\Quarvex'
mkdir -p "$drive/Program Files/Orbenda/Quarvex" "$drive/hotfix-kit" "$drive/elsewhere"
cp "$bin/fixtures/v6_2_0_0/QXUI50.dll" "$drive/Program Files/Orbenda/Quarvex/"
wine reg add 'HKLM\SOFTWARE\Orbenda\Quarvex' /v Location /t REG_SZ /d "$product" /reg:64 /f >/dev/null
say "installed product: QXUI50.dll of file version 6.2.0.0 in $product"

# The kit: the launcher, its launch list and the payload. The payload here is the kit's test
# command, which writes down what it was given (its command line and current directory).
cp "$bin/Ferrwind.exe" "$bin/launchprobe.exe" "$drive/hotfix-kit/"
printf '%s\r\n' \
  '[Ferrowind]' \
  'app1="C:\hotfix-kit\launchprobe.exe" step=1 "an argument with blanks" /log' \
  'app2=launchprobe.exe step=2 exit=3' \
  'app3="C:\hotfix-kit\not-in-the-kit.exe" /quiet' \
  'app4="C:\hotfix-kit\launchprobe.exe" step=4 100%' \
  'app6=launchprobe.exe never-runs: app5 is missing' >"$drive/hotfix-kit/Ferrwind.ini"
export KIT_PROBE_LOG='C:\hotfix-kit\probe.log'
say "the kit in C:\\hotfix-kit: Ferrwind.exe, launchprobe.exe (the payload) and Ferrwind.ini:"
sed 's/\r$//; s/^/  /' "$drive/hotfix-kit/Ferrwind.ini"

say "running C:\\hotfix-kit\\Ferrwind.exe /DEBUG from another folder; each box as OK is pressed:"
(cd "$drive/elsewhere" && wine "$bin/boxwatch.exe" --pause 300 'C:\hotfix-kit\Ferrwind.exe' /DEBUG)

say "what each command received (from the payload's own records):"
wine "$bin/proberecords.exe" 'C:\hotfix-kit\probe.log' | tr -d '\r'
echo "  (app3 could not be started; app5 is missing, so the list ended there and app6 never ran)"

cp "$bin/fixtures/v6_3_0_0/QXUI50.dll" "$drive/Program Files/Orbenda/Quarvex/QXUI50.dll"
rm -f "$drive/hotfix-kit/probe.log"
say "the product is now release 6.3 (file version 6.3.0.0); the same kit refuses it:"
(cd "$drive/elsewhere" && wine "$bin/boxwatch.exe" --pause 300 'C:\hotfix-kit\Ferrwind.exe' /DEBUG)
if [ -e "$drive/hotfix-kit/probe.log" ]; then echo "  a command ran: this is a fault"; exit 1; fi
echo "  no command of the list ran"
say "done; the prefix and the display are removed again"
