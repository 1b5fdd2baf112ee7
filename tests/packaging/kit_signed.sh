#!/usr/bin/env bash
# A kit signed with the build's own kit command, under a certificate authority and a
# code-signing certificate made here with openssl for this test alone.
#   kit_signed.sh make WORK NAME -- MAKE_COMMAND...
#       makes the authority (and a second, unrelated one), the certificate, and the kit signed
#       with the password in KIT_SIGN_PASSWORD; osslsigncode is watched through a stand-in
#       ahead of it on PATH: the password must be on no command line and in no output, and
#       the file it is read from must be private (mode 600) and gone afterwards
#   kit_signed.sh verifies WORK NAME          each program verifies against the authority,
#                                             not against the unrelated one; SHA256SUMS is
#                                             the seal of the signed kit's files
#   kit_signed.sh changed_byte WORK NAME OBJDUMP
#                                             one byte changed inside a section: rejected
#   kit_signed.sh unsigned_again WORK NAME PROGRAM...
#                                             signature removed: the build's bytes again
#   kit_signed.sh runs WORK NAME FIXTURES LAUNCHPROBE 32|64
#       the signed programs run under Wine (in the test prefix of the test run)
#   kit_signed.sh password_file WORK NAME -- MAKE_COMMAND...
#                                             signing with KIT_SIGN_PASSWORD_FILE instead
#   kit_signed.sh time_stamped WORK NAME LOCAL_TSA -- MAKE_COMMAND...
#       signing with a time stamp from a server on 127.0.0.1 (LOCAL_TSA, with its own
#       certificate under the test authority): each signature carries a verified time stamp
#   kit_signed.sh failures WORK NAME -- MAKE_COMMAND...
#       a wrong password, an unreachable time-stamp server and a certificate without a
#       password each fail the kit command and leave no kit
set -uo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=tests/packaging/linux_seal.sh
source "$here/linux_seal.sh"
check=$1 work=$2 name=$3
shift 3
[ "${1:-}" = -- ] && shift
kit=$work/kit/$name
# The checks run at the same time, each with its own record of osslsigncode's calls.
calls=$work/calls-$check.log
programs=(Ferrwind.exe compswitch.exe kitcheck.exe)

status=0
fail() { echo "FAIL $*"; status=1; }
ok() { echo "ok   $*"; }

# Makes a kit into OUT with the certificate; the rest is the environment (VAR=VALUE...) and
# then the kit command. osslsigncode's calls are recorded in $calls. The settings are
# exported by the shell itself, so that the password is on no command line (env's included).
sign_kit() (
  out=$1; shift
  unset KIT_SIGN_PKCS12 KIT_SIGN_PASSWORD_FILE KIT_SIGN_PASSWORD KIT_SIGN_TIMESTAMP_URL
  while [ $# -gt 0 ] && [ "$1" != -- ]; do export "${1?}"; shift; done
  shift
  : >"$calls"
  REAL_OSSLSIGNCODE=$(command -v osslsigncode) SHIM_LOG=$calls PATH=$work/shim:$PATH
  export REAL_OSSLSIGNCODE SHIM_LOG PATH
  exec "$@" --out "$out"
)

case $check in
make)
  command -v openssl >/dev/null && command -v osslsigncode >/dev/null ||
    { fail "openssl and osslsigncode are needed (tools/setup.sh installs them)"; exit 1; }
  rm -rf "$work" && mkdir -p "$work/pki" "$work/shim"
  pki=$work/pki
  # A password with a blank in it, known to this test alone.
  password="kit test $(openssl rand -hex 12)"
  printf '%s' "$password" >"$pki/password" && chmod 600 "$pki/password"
  for ca in ca other-ca; do
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/$ca.key" -out "$pki/$ca.pem" \
      -days 2 -subj "/CN=Quarvex kit test $ca" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      >/dev/null 2>&1 || { fail "openssl cannot make the authority $ca"; exit 1; }
  done
  printf '%s\n' 'basicConstraints=CA:FALSE' 'keyUsage=critical,digitalSignature' \
    'extendedKeyUsage=codeSigning' >"$pki/codesign.ext"
  openssl req -newkey rsa:2048 -nodes -keyout "$pki/signer.key" -out "$pki/signer.csr" \
    -subj "/CN=Quarvex kit test signer" >/dev/null 2>&1 &&
    openssl x509 -req -in "$pki/signer.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" \
      -CAcreateserial -days 2 -extfile "$pki/codesign.ext" -out "$pki/signer.pem" >/dev/null 2>&1 &&
    openssl pkcs12 -export -in "$pki/signer.pem" -inkey "$pki/signer.key" -out "$pki/signer.p12" \
      -passout "file:$pki/password" >/dev/null 2>&1 ||
    { fail "openssl cannot make the code-signing certificate"; exit 1; }

  # The stand-in records each call's arguments, and the mode and owner of the password file
  # while the call runs, then hands over to osslsigncode.
  cat >"$work/shim/osslsigncode" <<'SHIM'
#!/usr/bin/env bash
printf 'call:' >>"$SHIM_LOG"; printf ' %q' "$@" >>"$SHIM_LOG"; echo >>"$SHIM_LOG"
previous=
for arg in "$@"; do
  [ "$previous" = -readpass ] && echo "readpass: $arg $(stat -c '%a %u' "$arg" 2>&1)" >>"$SHIM_LOG"
  previous=$arg
done
exec "$REAL_OSSLSIGNCODE" "$@"
SHIM
  chmod +x "$work/shim/osslsigncode"

  sign_kit "$work/kit" KIT_SIGN_PKCS12="$pki/signer.p12" KIT_SIGN_PASSWORD="$password" -- "$@" \
    >"$work/make.log" 2>&1
  rc=$?
  cat "$work/make.log"
  [ $rc -eq 0 ] || { fail "the kit command failed ($rc)"; exit 1; }
  cp "$calls" "$work/make-calls.log"
  [ "$(grep -c '^call: sign ' "$calls")" = ${#programs[@]} ] ||
    fail "osslsigncode did not sign each program once: $(grep -c '^call: sign ' "$calls") calls"
  # As written, and as the stand-in writes an argument with blanks (printf %q); the patterns
  # come from a file, so that grep's own command line does not hold the password either.
  printf '%s\n%s\n' "$password" "$(printf '%q' "$password")" >"$pki/patterns"
  grep -qF -f "$pki/patterns" "$calls" "$work/make.log" &&
    fail "the password is on a command line or in the output"
  grep -qE '^call: .* -pass ' "$calls" && fail "a -pass option on a command line"
  while read -r _ file mode owner; do
    [ "$mode $owner" = "600 $(id -u)" ] || fail "the password file $file has mode $mode, owner $owner"
    [ -e "$file" ] && fail "the password file $file is left behind"
  done < <(grep '^readpass: ' "$calls")
  [ "$(grep -c '^readpass: ' "$calls")" = ${#programs[@]} ] ||
    fail "not every call read the password from a file"
  [ -f "$work/kit/$name.zip" ] || fail "no archive $name.zip"
  [ $status -eq 0 ] && ok "signed kit made; the password only in a private file, removed afterwards"
  ;;

verifies)
  for program in "${programs[@]}"; do
    if out=$(osslsigncode verify -CAfile "$work/pki/ca.pem" -in "$kit/$program" 2>&1); then
      ok "$program verifies against the test authority"
    else
      fail "$program does not verify: $out"
    fi
    if osslsigncode verify -CAfile "$work/pki/other-ca.pem" -in "$kit/$program" >/dev/null 2>&1; then
      fail "$program verifies against an unrelated authority as well"
    fi
  done
  if (cd "$kit" && sha256sum --strict -c SHA256SUMS >/dev/null); then
    ok "SHA256SUMS holds the signed programs' hashes"
  else
    fail "sha256sum -c SHA256SUMS fails in the signed kit"
  fi
  # Taken after signing: the seal of the files as they are in the signed kit, every one.
  linux_seal_lines "$kit" "$work/sealed-on-linux" || fail "the Linux sealing failed"
  cmp -s "$work/sealed-on-linux" "$kit/SHA256SUMS" ||
    fail "SHA256SUMS is not the seal of the signed kit; sealed on Linux, then the kit's:" \
      "$(cat "$work/sealed-on-linux")" "$(cat "$kit/SHA256SUMS")"
  for file in "${programs[@]}" SHA256SUMS; do
    unzip -p "$work/kit/$name.zip" "$name/$file" | cmp -s - "$kit/$file" ||
      fail "$file in the archive is not the signed kit's $file"
  done
  ;;

changed_byte)
  objdump=$1
  for program in "${programs[@]}"; do
    copy=$work/changed-$program
    cp "$kit/$program" "$copy"
    # The middle of the first section's data in the file.
    size= offset=
    read -r size offset < <("$objdump" -h "$copy" | awk '$1 == "0" { print $3, $6 }')
    [ -n "$offset" ] && [ $((16#$size)) -gt 0 ] || { fail "$program: no section found"; continue; }
    at=$((16#$offset + 16#$size / 2))
    byte=$(od -An -t u1 -j "$at" -N 1 "$copy" | tr -d ' ')
    printf "$(printf '\\x%02x' $((byte ^ 0xff)))" | dd of="$copy" bs=1 seek="$at" conv=notrunc status=none
    [ "$(cmp -l "$kit/$program" "$copy" | wc -l)" = 1 ] || { fail "$program: not one byte changed"; continue; }
    if osslsigncode verify -CAfile "$work/pki/ca.pem" -in "$copy" >"$work/changed.log" 2>&1; then
      fail "$program with the byte at $at changed still verifies"
    else
      ok "$program with the byte at $at (inside its first section) changed is rejected"
    fi
  done
  ;;

unsigned_again)
  [ $# -gt 0 ] || { fail "no programs to compare with"; exit 2; }
  for built in "$@"; do
    program=$(basename "$built")
    osslsigncode remove-signature -in "$kit/$program" -out "$work/removed-$program" >/dev/null 2>&1 ||
      { fail "$program: remove-signature failed"; continue; }
    if cmp -s "$kit/$program" "$built"; then fail "$program in the signed kit is not signed"; fi
    if cmp -s "$work/removed-$program" "$built"; then
      ok "$program without its signature is the build's $program, byte for byte"
    else
      fail "$program without its signature differs from the build's: $(cmp "$work/removed-$program" "$built" 2>&1)"
    fi
  done
  ;;

runs)
  fixtures=$1 launchprobe=$2 bits=$3
  run=$(mktemp -d "${TMPDIR:-/tmp}/kit-signed-run.XXXXXX")
  work_dir=$work
  work=$run
  # shellcheck source=tests/programs/wine_run.sh
  source "$here/../programs/wine_run.sh"
  key='HKLM\SOFTWARE\Orbenda\Quarvex'
  cleanup() { end_leftovers; restore_kept_keys; rm -rf "$run"; }
  trap cleanup EXIT
  cp -r "$work_dir/kit/$name" "$run/kit"
  cp "$launchprobe" "$run/kit/launchprobe.exe"
  printf '[Ferrowind]\r\napp1=launchprobe.exe label=signed\r\n' >"$run/kit/Ferrwind.ini"
  mkdir -p "$run/product"
  cp "$fixtures/v6_2_0_0/QXUI50.dll" "$run/product/"
  keep_key "$key" 32
  keep_key "$key" 64
  wine reg delete "$key" /f /reg:32 >/dev/null 2>&1
  wine reg delete "$key" /f /reg:64 >/dev/null 2>&1
  wine reg add "$key" /v Location /t REG_SZ /d "$(winpath "$run/product")" /f "/reg:$bits" >/dev/null

  KIT_PROBE_LOG=$(winpath "$run/probe.log") timeout 60 wine "$run/kit/Ferrwind.exe" /EXITCODE /SILENT \
    >/dev/null 2>&1
  rc=$?
  if [ $rc -eq 0 ] && grep -q 'label=signed' "$run/probe.log" 2>/dev/null; then
    ok "the signed Ferrwind.exe /EXITCODE /SILENT ran its list (exit code 0, the command ran)"
  else
    fail "the signed Ferrwind.exe: exit status $rc, command records: $(cat "$run/probe.log" 2>/dev/null)"
  fi
  timeout 60 wine "$run/kit/kitcheck.exe" "$(winpath "$run/kit")" >"$run/kitcheck.txt" 2>/dev/null
  rc=$?
  if [ $rc -eq 0 ] && grep -qE '^  app1 +runs +launchprobe\.exe label=signed' <(tr -d '\r' <"$run/kitcheck.txt"); then
    ok "the signed kitcheck.exe reports the list (exit code 0)"
  else
    fail "the signed kitcheck.exe: exit status $rc, report: $(tr -d '\r' <"$run/kitcheck.txt")"
  fi
  # The switch accepts release 7.x only: with /EXITCODE a refused release is 1.
  timeout 60 wine "$run/kit/compswitch.exe" /EXITCODE "/LOG=$(winpath "$run/compswitch.log")" \
    >/dev/null 2>&1
  rc=$?
  if [ $rc -eq 1 ] && grep -q 'release: .*refused' "$run/compswitch.log" 2>/dev/null; then
    ok "the signed compswitch.exe /EXITCODE judged the release (exit code 1: 6.02 is not 7.x)"
  else
    fail "the signed compswitch.exe: exit status $rc, log: $(cat "$run/compswitch.log" 2>/dev/null)"
  fi
  ;;

password_file)
  printf '%s\n' "$(cat "$work/pki/password")" >"$work/pki/password-file"
  chmod 600 "$work/pki/password-file"
  rm -rf "$work/kit-file"
  if sign_kit "$work/kit-file" KIT_SIGN_PKCS12="$work/pki/signer.p12" \
    KIT_SIGN_PASSWORD_FILE="$work/pki/password-file" -- "$@" >"$work/file.log" 2>&1; then
    for program in "${programs[@]}"; do
      osslsigncode verify -CAfile "$work/pki/ca.pem" -in "$work/kit-file/$name/$program" >/dev/null 2>&1 ||
        fail "$program signed with the password file does not verify"
    done
    grep -q "^readpass: $work/pki/password-file " "$calls" ||
      fail "osslsigncode did not read the builder's password file"
    [ -f "$work/pki/password-file" ] || fail "the builder's password file was removed"
  else
    fail "the kit command failed with a password file: $(cat "$work/file.log")"
  fi
  [ $status -eq 0 ] && ok "signed with KIT_SIGN_PASSWORD_FILE"
  ;;

time_stamped)
  local_tsa=$1; shift
  [ "${1:-}" = -- ] && shift
  pki=$work/pki tsa=$work/tsa
  rm -rf "$tsa" && mkdir -p "$tsa"
  printf '%s\n' 'basicConstraints=CA:FALSE' 'keyUsage=critical,digitalSignature' \
    'extendedKeyUsage=critical,timeStamping' >"$tsa/tsa.ext"
  openssl req -newkey rsa:2048 -nodes -keyout "$tsa/tsa.key" -out "$tsa/tsa.csr" \
    -subj "/CN=Quarvex kit test time stamps" >/dev/null 2>&1 &&
    openssl x509 -req -in "$tsa/tsa.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial \
      -days 2 -extfile "$tsa/tsa.ext" -out "$tsa/tsa.pem" >/dev/null 2>&1 ||
    { fail "openssl cannot make the time-stamp certificate"; exit 1; }
  echo 01 >"$tsa/serial"
  cat >"$tsa/tsa.cnf" <<CONFIG
[ tsa ]
default_tsa = kit_test
[ kit_test ]
serial = $tsa/serial
crypto_device = builtin
signer_cert = $tsa/tsa.pem
certs = $pki/ca.pem
signer_key = $tsa/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CONFIG
  # One request per program; it ends by itself after 120 s at the latest.
  python3 "$local_tsa" "$tsa/tsa.cnf" "$tsa/port" ${#programs[@]} 120 &
  server=$!
  trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT
  for _ in $(seq 100); do [ -s "$tsa/port" ] && break; sleep 0.1; done
  [ -s "$tsa/port" ] || { fail "the time-stamp server did not start"; exit 1; }
  url=http://127.0.0.1:$(cat "$tsa/port")/
  rm -rf "$work/kit-ts"
  if sign_kit "$work/kit-ts" KIT_SIGN_PKCS12="$pki/signer.p12" KIT_SIGN_PASSWORD_FILE="$pki/password" \
    KIT_SIGN_TIMESTAMP_URL="$url" -- "$@" >"$work/ts.log" 2>&1; then
    for program in "${programs[@]}"; do
      out=$(osslsigncode verify -CAfile "$pki/ca.pem" -TSA-CAfile "$pki/ca.pem" \
        -in "$work/kit-ts/$name/$program" 2>&1)
      if [ $? -eq 0 ] && grep -q 'Timestamp Server Signature verification: ok' <<<"$out"; then
        ok "$program carries a verified time stamp from $url"
      else
        fail "$program: no verified time stamp: $out"
      fi
    done
  else
    fail "the kit command failed with a time-stamp server: $(cat "$work/ts.log")"
  fi
  ;;

failures)
  p12=$work/pki/signer.p12
  expect_failure() { # LABEL SETTINGS... -- COMMAND...
    local label=$1 out=$work/failed; shift
    rm -rf "$out"
    mkdir -p "$out"
    if sign_kit "$out" "$@" >"$work/failure.log" 2>&1; then
      fail "$label: the kit command succeeded"
    elif [ -n "$(ls -A "$out")" ]; then
      fail "$label: left $(ls -A "$out" | tr '\n' ' ')"
    else
      ok "$label: the kit command fails, no kit is left ($(grep -m1 -E 'make-kit|osslsigncode' "$work/failure.log"))"
    fi
  }
  expect_failure "a wrong password" KIT_SIGN_PKCS12="$p12" KIT_SIGN_PASSWORD="wrong password" -- "$@"
  grep -qF 'wrong password' "$work/failure.log" && fail "the wrong password is in the output"
  expect_failure "an unreachable time-stamp server" KIT_SIGN_PKCS12="$p12" \
    KIT_SIGN_PASSWORD_FILE="$work/pki/password" KIT_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/ -- "$@"
  grep -qE '^call: sign .*-ts http://127\.0\.0\.1:9/ ' "$calls" ||
    fail "the time-stamp server was not handed to osslsigncode (-ts)"
  expect_failure "a certificate without a password" KIT_SIGN_PKCS12="$p12" -- "$@"
  ;;

*)
  echo "unknown check $check"; exit 2 ;;
esac
exit $status
