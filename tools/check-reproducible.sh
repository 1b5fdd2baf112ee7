#!/usr/bin/env bash
# Builds the shipped programs twice, from two copies of the tracked sources in folders of
# different names, and checks that the programs come out byte for byte the same.
#   check-reproducible.sh TARGET PROGRAM...     (TARGET: i686 or x86_64)
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1; shift
work=$(mktemp -d "${TMPDIR:-/tmp}/kit-repro.XXXXXX")
trap 'rm -rf "$work"' EXIT

for copy in a long-folder-name-b; do
  mkdir -p "$work/$copy/src"
  git ls-files -z --cached --others --exclude-standard | \
    (cd . && xargs -0 cp --parents -t "$work/$copy/src")
  cmake -S "$work/$copy/src" -B "$work/$copy/build" --toolchain "$work/$copy/src/cmake/mingw-$target.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$work/$copy/build" -j "$(nproc)" --target "$@" >/dev/null
done

status=0
for program in "$@"; do
  a=$work/a/build/bin/$program.exe b=$work/long-folder-name-b/build/bin/$program.exe
  ha=$(sha256sum <"$a" | cut -d' ' -f1) hb=$(sha256sum <"$b" | cut -d' ' -f1)
  if [ "$ha" = "$hb" ]; then
    echo "$program.exe ($target): $ha in both builds"
  else
    echo "$program.exe ($target): the two builds differ ($ha, $hb)"; status=1
  fi
  if grep -qaF "$work" "$a"; then
    echo "$program.exe ($target): holds its build folder's path"; status=1
  fi
done
exit $status
