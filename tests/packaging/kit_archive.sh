#!/usr/bin/env bash
# The unsigned kit archive, made with the build's own kit command into WORK (never the build's
# kit/ folder), and what it holds.
#   kit_archive.sh make WORK -- MAKE_COMMAND...       makes WORK/NAME.zip and WORK/NAME/
#   kit_archive.sh contents WORK NAME PROGRAM...      the files, the programs (the build's
#                                                     bytes), SHA256SUMS (the seal of every
#                                                     file) and its pin, the line ends
#   kit_archive.sh records WORK NAME                  what the ZIP records besides contents
#   kit_archive.sh sizes WORK NAME PYTHON SIZES_SCRIPT TARGET
#                                                     the sizes line of each program, read
#                                                     from the archive; a damaged one refused
#   kit_archive.sh sample_list WORK NAME FIXTURES 32|64
#       the sample Ferrwind.ini has no live entry, and Ferrwind.exe of the kit, run on it
#       under Wine against a registered Quarvex 6.02, runs nothing (runs in the test prefix:
#       WINEPREFIX and a running wineserver come from the test run)
#   kit_archive.sh sealed WORK NAME FIXTURES 32|64
#       the unpacked kit verifies as it is: Ferrwind.exe /VERIFY= with the pin of its
#       SHA256SUMS accepts it (0), and refuses it (6) once a file is added (in the test prefix)
set -uo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=tests/packaging/linux_seal.sh
source "$here/linux_seal.sh"
check=$1 work=$2
shift 2

status=0
fail() { echo "FAIL $*"; status=1; }
ok() { echo "ok   $*"; }

case $check in
make)
  [ "$1" = -- ] && shift
  rm -rf "$work" && mkdir -p "$work"
  # The builder's certificate, if any, must not sign the unsigned kit.
  env -u KIT_SIGN_PKCS12 -u KIT_SIGN_PASSWORD_FILE -u KIT_SIGN_PASSWORD -u KIT_SIGN_TIMESTAMP_URL \
    "$@" --out "$work" >"$work/make.log" 2>&1 || fail "the kit command failed"
  cat "$work/make.log"
  exit $status
  ;;

contents)
  name=$1; shift
  [ $# -gt 0 ] || { fail "no programs to compare with"; exit 2; }
  zip=$work/$name.zip
  [ -f "$zip" ] || { fail "no archive $zip"; exit 1; }
  out=$work/contents && rm -rf "$out" && mkdir -p "$out"
  unzip -q "$zip" -d "$out" || fail "unzip cannot extract the archive"
  expected=$(printf '%s\n' "$name/" "$name/Ferrwind.exe" "$name/Ferrwind.ini" "$name/README.txt" \
    "$name/SHA256SUMS" "$name/compswitch.exe" "$name/kitcheck.exe" | LC_ALL=C sort)
  listed=$(zipinfo -1 "$zip" | LC_ALL=C sort)
  [ "$listed" = "$expected" ] || fail "the archive holds: $(echo $listed), expected: $(echo $expected)"
  [ "$(ls -A "$out")" = "$name" ] || fail "not one folder $name: $(ls -A "$out")"
  kit=$out/$name
  for program in "$@"; do
    base=$(basename "$program")
    if cmp -s "$program" "$kit/$base"; then ok "$base is the build's $base"
    else fail "$base differs from the build's $program"; fi
  done
  # SHA256SUMS is the kit's seal: the very bytes that the Linux sealing writes for the folder
  # (every file but itself, sorted, two blanks, LF), which sha256sum -c accepts; the pin that
  # the kit command printed is its hash.
  linux_seal_lines "$kit" "$work/sealed-on-linux" || fail "the Linux sealing failed"
  if cmp -s "$work/sealed-on-linux" "$kit/SHA256SUMS"; then
    ok "SHA256SUMS is the seal of the kit's $(grep -c '' "$kit/SHA256SUMS") other files"
  else
    fail "SHA256SUMS is not the seal of the kit folder; sealed on Linux, then the kit's:" \
      "$(cat -A "$work/sealed-on-linux")" "$(cat -A "$kit/SHA256SUMS")"
  fi
  if (cd "$kit" && sha256sum --strict -c SHA256SUMS >/dev/null); then ok "sha256sum --strict -c SHA256SUMS"
  else fail "sha256sum -c SHA256SUMS: $(cd "$kit" && sha256sum -c SHA256SUMS 2>&1 | tr '\n' ' ')"; fi
  pin=$(sha256sum "$kit/SHA256SUMS" | cut -c1-64)
  printed=$(sed -n 's/^make-kit: the kit.s pin, the SHA-256 of its SHA256SUMS: \([0-9a-f]\{64\}\) .*/\1/p' \
    "$work/make.log")
  [ "$printed" = "$pin" ] || fail "the kit command printed the pin '$printed', SHA256SUMS has $pin"
  # The read-me and the list are for Windows: every line ends in CR LF.
  for text in README.txt Ferrwind.ini; do
    lines=$(grep -c '' "$kit/$text") crlf=$(grep -c $'\r$' "$kit/$text")
    if [ "$lines" -gt 3 ] && [ "$lines" = "$crlf" ] && [ -z "$(tail -c 2 "$kit/$text" | tr -d '\r\n')" ]
    then ok "$text: $lines lines, each ending in CR LF"
    else fail "$text: $crlf of $lines lines end in CR LF"; fi
    if LC_ALL=C grep -q '[^[:print:][:space:]]' "$kit/$text"; then fail "$text holds bytes outside ASCII"; fi
  done
  target=${name##*-} version=${name#QuarvexHotfixKit-}
  version=${version%-"$target"}
  head -1 "$kit/README.txt" | grep -qF "Quarvex hotfix kit $version, $target build" ||
    fail "README.txt does not begin with the kit's version $version and target $target"
  # The read-me is what an administrator deploys from without the sources: it must give what a
  # deployment tool asks for, every code the launcher answers under /EXITCODE, and kitcheck
  # with the deployment's own options (without /EXITCODE and /LOG= it misses a log folder that
  # does not exist, and answers 0 where the launcher answers 5).
  readme=$(tr -d '\r' <"$kit/README.txt")
  for part in "Install command:" "Return codes to enter:" "Detection rule:" "Requirement rule:" \
    "Uninstall:" "/STARTQXC" "/STOPQXC" "docs/ in the kit's source repository"; do
    grep -qF -- "$part" <<<"$readme" || fail "README.txt gives no '$part'"
  done
  for code in 0 1707 3010 1641 1618 1 2 3 4 5 6; do
    grep -qE "(^|[^0-9])$code([^0-9]|$)" <<<"$(sed -n '/^Return codes to enter:/,/^$/p' <<<"$readme")" ||
      fail "README.txt's return codes leave out $code"
  done
  grep -qE '^ +kitcheck\.exe -- .*/EXITCODE.*/LOG=' <<<"$readme" ||
    fail "README.txt checks the kit without the deployment's options"
  ;;

records)
  name=$1
  zip=$work/$name.zip
  [ -f "$zip" ] || { fail "no archive $zip"; exit 1; }
  unzip -tq "$zip" >/dev/null || fail "unzip -t finds the archive damaged"
  names=$(zipinfo -1 "$zip")
  [ "$names" = "$(LC_ALL=C sort <<<"$names")" ] || fail "the entries are not in sorted order"
  [ "$(head -1 <<<"$names")" = "$name/" ] || fail "the folder entry does not come first"
  # The end record comes last: without an archive comment it is the last 22 bytes.
  [ "$(tail -c 22 "$zip" | od -An -t x4 -N 4 | tr -d ' ')" = 06054b50 ] ||
    fail "the archive ends in something else than its end record (a comment?)"
  details=$work/zipinfo.txt
  zipinfo -v "$zip" >"$details"
  entries=$(grep -c '^Central directory entry #' "$details")
  [ "$entries" -gt 0 ] && [ "$entries" = "$(grep -c . <<<"$names")" ] ||
    { fail "zipinfo shows $entries entries, the listing $(grep -c . <<<"$names")"; exit 1; }
  # Each of these lines is recorded once per entry, with this value.
  while IFS='|' read -r label pattern; do
    count=$(grep -cE "$pattern" "$details")
    if [ "$count" = "$entries" ]; then ok "$label, in all $entries entries"
    else fail "$label in $count of $entries entries"; fi
  done <<'ROWS'
the time 1980-01-01 00:00:00|^  file last modified on \(DOS date/time\): +1980 Jan 1 00:00:00$
no extra field (no Unix times, permissions or owner ids)|^  length of extra field: +0 bytes$
no Unix mode|^  non-MSDOS external file attributes: +000000 hex$
made on MS-DOS (attributes without owner or permissions)|^  file system or operating system of origin: +MS-DOS, OS/2 or NT FAT$
no data descriptor|^  extended local header: +no$
no file comment|^  length of file comment: +0 characters$
ROWS
  [ "$(grep -cE '^  MS-DOS file attributes \(10 hex\): +dir $' "$details")" = 1 ] ||
    fail "the folder entry's attributes are not those of a folder alone"
  [ "$(grep -cE '^  MS-DOS file attributes \(20 hex\): +arc $' "$details")" = $((entries - 1)) ] ||
    fail "not every file entry has the attributes 0x20 (archive) alone"
  # The local headers repeat time and extra field; zipinfo reads only the central directory.
  offsets=$(sed -nE 's/^  offset of local header from start of archive: +([0-9]+).*/\1/p' "$details")
  [ "$(grep -c . <<<"$offsets")" = "$entries" ] || fail "not $entries local headers found: $offsets"
  while read -r offset; do
    time=$(od -An -t u4 -j $((offset + 10)) -N 4 "$zip" | tr -d ' ')
    extra=$(od -An -t u2 -j $((offset + 28)) -N 2 "$zip" | tr -d ' ')
    # DOS date 1980-01-01 (0x21) in the high half, time 0 in the low half.
    [ "$time" = $((0x21 << 16)) ] || fail "the local header at $offset holds another time ($time)"
    [ "$extra" = 0 ] || fail "the local header at $offset holds an extra field of $extra bytes"
  done <<<"$offsets"
  ;;

sizes)
  name=$1 python=$2 script=$3 target=$4
  zip=$work/$name.zip
  [ -f "$zip" ] || { fail "no archive $zip"; exit 1; }
  # One line per program of the archive, with the size the archive holds it at.
  expected=$(zipinfo -l "$zip" | awk -v t="$target" '$NF ~ /\.exe$/ {
    n = split($NF, part, "/"); printf "size: %s %s %s bytes\n", t, part[n], $4 }' | LC_ALL=C sort)
  [ "$(grep -c . <<<"$expected")" = 3 ] || { fail "the archive lists no three programs: $expected"; exit 1; }
  printed=$("$python" "$script" "$target" "$zip")
  rc=$?
  if [ $rc -eq 0 ] && [ "$printed" = "$expected" ]; then ok "the sizes lines: $(echo $printed)"
  else fail "the sizes lines (status $rc): $(echo $printed), expected: $(echo $expected)"; fi
  # A damaged archive gives no figure at all.
  damaged=$work/damaged.zip
  head -c 100 "$zip" >"$damaged"
  printed=$("$python" "$script" "$target" "$damaged" 2>/dev/null)
  rc=$?
  if [ $rc -eq 1 ] && [ -z "$printed" ]; then ok "a damaged archive: status 1, no line"
  else fail "a damaged archive: status $rc, printed: $printed"; fi
  rm -f "$damaged"
  ;;

# The unpacked kit on a registered Quarvex 6.02, for both checks below.
sample_list | sealed)
  name=$1 fixtures=$2 bits=$3
  zip=$work/$name.zip
  [ -f "$zip" ] || { fail "no archive $zip"; exit 1; }
  run=$(mktemp -d "${TMPDIR:-/tmp}/kit-sample.XXXXXX")
  work=$run
  # shellcheck source=tests/programs/wine_run.sh
  source "$here/../programs/wine_run.sh"
  key='HKLM\SOFTWARE\Orbenda\Quarvex'
  cleanup() { end_leftovers; restore_kept_keys; rm -rf "$run"; }
  trap cleanup EXIT
  unzip -q "$zip" -d "$run" || { fail "unzip cannot extract the archive"; exit 1; }
  product=$run/product
  mkdir -p "$product"
  cp "$fixtures/v6_2_0_0/QXUI50.dll" "$product/"
  keep_key "$key" 32
  keep_key "$key" 64
  wine reg delete "$key" /f /reg:32 >/dev/null 2>&1
  wine reg delete "$key" /f /reg:64 >/dev/null 2>&1
  wine reg add "$key" /v Location /t REG_SZ /d "$(winpath "$product")" /f "/reg:$bits" >/dev/null
  ;;&

sample_list)
  list=$run/$name/Ferrwind.ini
  # Read as the profile functions read it: a section line, comments, blank lines, nothing else.
  live=$(tr -d '\r' <"$list" | grep -vE '^[[:space:]]*(;.*)?$' | grep -vxF '[Ferrowind]')
  [ -z "$live" ] || fail "the sample list has lines besides comments and [Ferrowind]: $live"
  [ "$(tr -d '\r' <"$list" | grep -cxF '[Ferrowind]')" = 1 ] || fail "no single [Ferrowind] line"
  # Its examples, once the ";" is taken off, follow the numbering rule it explains.
  keys=$(tr -d '\r' <"$list" | sed -nE 's/^;(app[0-9]+)=.*/\1/p' | tr '\n' ' ')
  want=$(for i in $(seq "$(wc -w <<<"$keys")"); do printf 'app%d ' "$i"; done)
  [ -n "$keys" ] && [ "$keys" = "$want" ] || fail "the examples are numbered '$keys', not '$want'"

  log=$run/steps.log
  timeout 60 wine "$run/$name/Ferrwind.exe" /EXITCODE /SILENT "/LOG=$(winpath "$log")" \
    >/dev/null 2>&1
  rc=$?
  [ $rc -eq 0 ] || fail "Ferrwind.exe ended with status $rc"
  steps=$(tr -d '\r' <"$log" 2>/dev/null)
  grep -q ' - release: .*; accepted$' <<<"$steps" || fail "the release was not accepted: $steps"
  grep -q ' app1 end of list: no such entry' <<<"$steps" || fail "the list did not end at app1: $steps"
  if grep -q ' command: ' <<<"$steps"; then fail "a command was run: $(grep ' command: ' <<<"$steps")"; fi
  [ $status -eq 0 ] && ok "the sample list runs nothing: $(grep -o 'app1 end of list.*' <<<"$steps")"
  ;;

sealed)
  pin=$(sha256sum "$run/$name/SHA256SUMS" | cut -c1-64)
  files=$(grep -c '' "$run/$name/SHA256SUMS")
  added_hash=$(printf 'payload\r\n' | sha256sum | cut -c1-64)
  # Each row on a fresh copy of the unpacked kit; the log lies outside it.
  while IFS='|' read -r label added want seal; do
    kit=$run/row/$name
    rm -rf "$run/row" && mkdir -p "$run/row" && cp -r "$run/$name" "$kit"
    [ -z "$added" ] || printf 'payload\r\n' >"$kit/$added"
    log=$run/row.log && rm -f "$log"
    timeout 60 wine "$kit/Ferrwind.exe" /EXITCODE /SILENT "/VERIFY=$pin" "/LOG=$(winpath "$log")" \
      >/dev/null 2>&1
    rc=$?
    seal=${seal//PIN/$pin} seal=${seal//FILES/$files} seal=${seal//ADDED/$added_hash}
    # The log's lines without their time.
    if [ "$rc" = "$want" ] && cut -d' ' -f3- "$log" 2>/dev/null | tr -d '\r' | grep -qxF -- "$seal"; then
      ok "$label: $rc"
    else
      fail "$label: status $rc, expected $want and the line '$seal'; the log: $(tr -d '\r' <"$log" 2>/dev/null)"
    fi
  done <<'ROWS'
the kit as unpacked, with the pin of its SHA256SUMS, is accepted||0|- seal: holds: SHA256SUMS has the pinned hash PIN, FILES files match
a file added to it, not sealed again, is refused|setup.cmd|6|- seal: does not hold: setup.cmd is not listed: found ADDED; nothing is run
ROWS
  ;;

*)
  echo "unknown check $check"; exit 2 ;;
esac
exit $status
