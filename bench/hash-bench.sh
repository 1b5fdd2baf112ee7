#!/usr/bin/env bash
# The seal's hash, measured: CryptoAPI against CNG under Wine on one file (256 MiB unless
# told), with the launcher's read size and a larger one, and sha256sum of the same size on
# the host for scale. Prints MiB/s; not a test.
#   bench/hash-bench.sh [i686|x86_64] [MIB] [ROUNDS]   (KIT_BUILD_DIR=DIR: a build folder of yours)
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-x86_64} mib=${2:-256} rounds=${3:-3}

bash tools/setup.sh >/dev/null
build=${KIT_BUILD_DIR:-$PWD/build/$target}
if [ -z "${KIT_BUILD_DIR:-}" ]; then
  cmake --preset "$target" >/dev/null
fi
cmake --build "$build" -j 4 --target hash_bench >/dev/null

source tools/wine-session.sh
wine_session_start bench

echo "bench: $target, $(nproc) processors, $(wine --version)"
wine_fixed_layout wine "$build/bin/hash_bench.exe" "$mib" "$rounds"
scratch=$(mktemp -d)
head -c $((mib * 1024 * 1024)) /dev/urandom >"$scratch/file"
start=$(date +%s.%N)
sha256sum "$scratch/file" >/dev/null
end=$(date +%s.%N)
rm -rf "$scratch"
awk -v mib="$mib" -v s="$start" -v e="$end" \
  'BEGIN { printf "  sha256sum on the host       %8.1f MiB/s\n", mib / (e - s) }'
