#!/usr/bin/env bash
# kitcheck /SEAL against the Linux sealing pipeline: for a kit folder made on the host (with
# subfolders, a blank, names outside ASCII and names whose byte order differs from their
# letter order), kitcheck's SHA256SUMS must be byte for byte the file that sha256sum writes,
# sha256sum -c --strict must accept it, and the pin and the install command line printed must
# be the file's hash. Then the names that sha256sum would write escaped (a backslash, a line
# feed): kitcheck refuses the folder and writes nothing.
#   seal_linux.sh KITCHECK_EXE
set -uo pipefail
kitcheck=$1
source "$(dirname "$0")/../programs/wine_run.sh"
work=$(mktemp -d)
trap 'end_leftovers; rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# The README's Linux sealing, written down once for every test that seals.
source "$(dirname "$0")/../packaging/linux_seal.sh"

# --- the same file as sha256sum's
kit=$work/kit
mkdir -p "$kit/sub/deeper" "$kit/empty folder"
printf '[Ferrowind]\r\n' >"$kit/Ferrwind.ini"
head -c 300000 /dev/urandom >"$kit/payload.msi"
printf x >"$kit/sub/a b.txt"
printf y >"$kit/sub/表ａ.cab"
printf z >"$kit/sub/deeper/Z.txt"
printf q >"$kit/B.txt"
printf r >"$kit/a.txt"
printf s >"$kit/a-.txt"
printf 'stale\n' >"$kit/SHA256SUMS"
output=$(wine "$kitcheck" /SEAL "$(winpath "$kit")" 2>/dev/null | tr -d '\r')
code=$?
[ "$code" -eq 0 ] || fail "kitcheck /SEAL answered $code: $output"
linux_seal_lines "$kit" "$work/expected"
cmp "$work/expected" "$kit/SHA256SUMS" || { fail "not sha256sum's file"; diff "$work/expected" "$kit/SHA256SUMS"; }
(cd "$kit" && sha256sum -c --strict --quiet SHA256SUMS) || fail "sha256sum -c --strict refuses it"
pin=$(sha256sum "$kit/SHA256SUMS" | cut -c1-64)
grep -qxF "Pin: $pin" <<<"$output" || fail "no pin $pin in: $output"
grep -qxF "  Ferrwind.exe /SILENT /EXITCODE /EXITONFAIL /LOG=C:\\Windows\\Logs\\QX602-HF3.log /VERIFY=$pin" <<<"$output" ||
  fail "no install command line with the pin in: $output"
left=$(cd "$kit" && find . -maxdepth 1 -type f ! -name SHA256SUMS -newer "$work/expected" | wc -l)
[ "$left" -eq 0 ] || fail "a temporary file is left in the kit folder"

# The launcher options given after "--" go into the install command line as they stand.
output=$(wine "$kitcheck" /SEAL "$(winpath "$kit")" -- /SILENT /EXITCODE 2>/dev/null | tr -d '\r')
pin=$(sha256sum "$kit/SHA256SUMS" | cut -c1-64)
grep -qxF "  Ferrwind.exe /SILENT /EXITCODE /VERIFY=$pin" <<<"$output" || fail "options not kept: $output"

# --- names that sha256sum writes escaped: refused, nothing written
for name in 'back\slash.txt' $'line\nfeed.txt'; do
  refused=$work/refused
  rm -rf "$refused"
  mkdir -p "$refused"
  printf a >"$refused/ok.txt"
  printf b >"$refused/$name"
  printf 'old seal\n' >"$refused/SHA256SUMS"
  output=$(wine "$kitcheck" /SEAL "$(winpath "$refused")" 2>/dev/null | tr -d '\r')
  code=$?
  shown=$(printf '%q' "$name")
  [ "$code" -eq 2 ] || fail "$shown: answered $code: $output"
  grep -q "is not sealed: .*a name that cannot be sealed; nothing is written" <<<"$output" ||
    fail "$shown: no refusal naming it: $output"
  [ "$(cat "$refused/SHA256SUMS")" = "old seal" ] || fail "$shown: SHA256SUMS was written"
  [ "$(find "$refused" -type f -printf . | wc -c)" -eq 3 ] || fail "$shown: a file was left behind"
done

[ $status -eq 0 ] && echo "kitcheck /SEAL writes sha256sum's file and refuses escaped names"
exit $status
