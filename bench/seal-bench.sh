#!/usr/bin/env bash
# The seal benchmark: what Ferrwind.exe /VERIFY= costs on a kit with a large payload. The kit
# holds the launcher, a list without entries (so that only the check runs) and a payload of
# 256 MiB (KIT_BENCH_PAYLOAD_MIB sets another size), sealed on Linux; the installed product is
# a registered Quarvex 6.02. Each round times, in an order that turns with the round:
#   sealed   Ferrwind.exe /SILENT /EXITCODE /VERIFY=PIN (must answer 0: the seal holds)
#   plain    Ferrwind.exe /SILENT /EXITCODE             (the launcher's start and end alone)
#   sha256   sha256sum of SHA256SUMS and sha256sum --strict -c SHA256SUMS in the kit folder:
#            the same files hashed by the host's own tool
# and prints the median of each time and of the ratios sealed/sha256 and (sealed-plain)/sha256
# over the rounds. Not a test: the figures depend on the machine; only the ratios mean
# anything. A first round, not counted, brings the payload into the page cache.
#   bench/seal-bench.sh [i686|x86_64] [ROUNDS]   (KIT_BUILD_DIR=DIR: a build folder of yours)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
target=${1:-x86_64} rounds=${2:-5}
payload_mib=${KIT_BENCH_PAYLOAD_MIB:-256}
case $target in i686) bits=32 ;; x86_64) bits=64 ;; *) echo "no target $target"; exit 2 ;; esac

bash tools/setup.sh >/dev/null
build=${KIT_BUILD_DIR:-$root/build/$target}
if [ -z "${KIT_BUILD_DIR:-}" ]; then
  cmake --preset "$target" >/dev/null
fi
cmake --build "$build" -j 4 --target Ferrwind kit_fixtures >/dev/null

source tools/wine-session.sh
wine_session_start seal-bench
# shellcheck source=tests/packaging/linux_seal.sh
source tests/packaging/linux_seal.sh
export LC_ALL=en_US.UTF-8
wine() { wine_fixed_layout wine "$@"; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }

kit=$run/kit product=$run/product
mkdir -p "$kit" "$product"
cp "$build/bin/Ferrwind.exe" "$kit/"
printf '[Ferrowind]\r\n' >"$kit/Ferrwind.ini"
head -c $((payload_mib << 20)) /dev/urandom >"$kit/payload.bin"
cp "$build/bin/fixtures/v6_2_0_0/QXUI50.dll" "$product/"
wine reg add 'HKLM\SOFTWARE\Orbenda\Quarvex' /v Location /t REG_SZ /d "$(winpath "$product")" \
  /f "/reg:$bits" >/dev/null
pin=$(linux_seal "$kit")
launcher=$(winpath "$kit/Ferrwind.exe")

# The seal must hold, and the launcher must say so, before any time means anything.
status=0
wine "$launcher" /SILENT /EXITCODE "/VERIFY=$pin" "/LOG=$(winpath "$run/check.log")" >/dev/null 2>&1 ||
  status=$?
if [ $status -ne 0 ] || ! grep -q ' - seal: ' "$run/check.log"; then
  echo "seal-bench: the sealed launcher answered $status; its log:"
  tr -d '\r' <"$run/check.log" 2>/dev/null || true
  exit 1
fi

# elapsed COMMAND...: the command's wall time in milliseconds; it must succeed.
elapsed() {
  local begin end
  begin=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "seal-bench: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(((end - begin) / 1000000))
}
sealed() { wine "$launcher" /SILENT /EXITCODE "/VERIFY=$pin"; }
plain() { wine "$launcher" /SILENT /EXITCODE; }
host() { (cd "$kit" && sha256sum SHA256SUMS && sha256sum --strict --quiet -c SHA256SUMS); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "seal-bench: $target, a payload of $payload_mib MiB, $rounds rounds, $(nproc) processors, $(wine --version)"
for kind in sealed plain host; do elapsed $kind >/dev/null; done
orders=("sealed plain host" "host sealed plain" "plain host sealed")
: >"$run/rounds"
for round in $(seq "$rounds"); do
  declare -A took=()
  for kind in ${orders[$((round % 3))]}; do took[$kind]=$(elapsed $kind); done
  printf '%s %s %s %s %s\n' "${took[sealed]}" "${took[plain]}" "${took[host]}" \
    "$(ratio "${took[sealed]}" "${took[host]}")" \
    "$(ratio $((took[sealed] - took[plain])) "${took[host]}")" >>"$run/rounds"
  printf '  round %d: sealed %d ms, plain %d ms, sha256sum %d ms\n' "$round" "${took[sealed]}" \
    "${took[plain]}" "${took[host]}"
  unset took
done
column() { awk -v c="$1" '{ print $c }' "$run/rounds" | median; }
printf 'medians: sealed %s ms, plain %s ms, sha256sum %s ms\n' "$(column 1)" "$(column 2)" "$(column 3)"
printf 'ratio sealed/sha256sum: %s (median of the rounds)\n' "$(column 4)"
printf 'ratio (sealed-plain)/sha256sum, the check alone: %s (median of the rounds)\n' "$(column 5)"
