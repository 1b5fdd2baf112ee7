#!/usr/bin/env bash
# Static checks of the kit's product code: cppcheck and clang-tidy (with the mingw-w64 headers
# and settings of each build's target) find no fault, and every C++ file is clang-formatted.
# The product code is what the builds compile with the product flags (kit_product_flags in
# CMakeLists.txt), as each build's compile_commands.json records it; no list is kept here.
#   check-static.sh BUILD_DIR...   (build folders of the presets, such as build/i686)
set -uo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: check-static.sh BUILD_DIR..."; exit 2; }
status=0

# The files of one compile database that carry the product flags (-fno-exceptions: test code
# needs exceptions for GoogleTest).
product_sources() {
  awk '/"command":/ { product = index($0, "-fno-exceptions") > 0 }
       /"file":/ && product { sub(/.*"file": *"/, ""); sub(/".*/, ""); print }' "$1"
}

# The checks of one build: cppcheck, then clang-tidy with one process per file, as many at once
# as there are cores.
check_build() {
  local build=$1 database target platform header_filter d status=0
  local -a sources dirs args
  database=$build/compile_commands.json
  [ -f "$database" ] || { echo "check-static: no compile_commands.json in $build"; return 2; }
  # The target is the prefix of the cross compiler that the build uses.
  target=$(grep -o -m1 '[a-z0-9_]*-w64-mingw32-g++' "$database" | head -1)
  target=${target%-g++}
  [ -n "$target" ] || { echo "check-static: cannot tell the target of $build"; return 2; }
  mapfile -t sources < <(product_sources "$database" | sort -u)
  [ ${#sources[@]} -gt 0 ] || { echo "check-static: no product code in $database"; return 2; }
  mapfile -t dirs < <(for f in "${sources[@]}"; do dirname "$f"; done | sort -u)

  echo "check-static: cppcheck for $target on ${#sources[@]} files"
  platform=win32A; [ "$target" = x86_64-w64-mingw32 ] && platform=win64
  cppcheck --std=c++17 --language=c++ --platform=$platform --library=windows \
    --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 \
    --suppress=missingIncludeSystem -D_WIN32 -DWIN32_LEAN_AND_MEAN -q -j "$jobs" "${dirs[@]/#/-I}" \
    "${sources[@]}" || status=1

  echo "check-static: clang-tidy for $target"
  # The product's own headers are checked where the product code includes them.
  header_filter="^($(IFS='|'; echo "${dirs[*]}"))/"
  args=(--quiet "--header-filter=$header_filter" --extra-arg=--target=$target --extra-arg=-nostdinc++)
  # GCC's C++ library and mingw-w64's headers; clang brings its own compiler headers, since it
  # cannot read GCC's intrinsics.
  for d in $(echo | "$target-g++-posix" -E -x c++ - -v 2>&1 | sed -n '/search starts here/,/End of search/p' | grep '^ /'); do
    case $d in
      */include/c++*|*/$target/include) args+=("--extra-arg=-isystem$d") ;;
    esac
  done
  # Each file's findings come out whole: xargs collects a process's output before the next.
  printf '%s\0' "${sources[@]}" |
    xargs -0 -P "$jobs" -I{} sh -c 'out=$(clang-tidy "$@" 2>&1); rc=$?; printf "%s\n" "$out"; exit $rc' \
      clang-tidy -p "$build" "${args[@]}" {} |
    grep -vE '^$|^[0-9]+ warnings? generated|^Suppressed [0-9]+ warnings|^Use -header-filter'
  [ "${PIPESTATUS[1]}" -eq 0 ] || status=1
  return $status
}

jobs=${KIT_TEST_JOBS:-$(nproc)}
logs=$(mktemp -d "${TMPDIR:-/tmp}/check-static.XXXXXX")
trap 'rm -rf "$logs"' EXIT
# The builds are checked at the same time; their reports are shown one after the other.
pids=()
for i in $(seq $#); do
  check_build "${!i}" >"$logs/$i.log" 2>&1 &
  pids+=($!)
done
for i in $(seq $#); do
  wait "${pids[$((i - 1))]}"
  rc=$?
  cat "$logs/$i.log"
  [ $rc -eq 2 ] && exit 2
  [ $rc -eq 0 ] || status=1
done

mapfile -t all_cxx < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
echo "check-static: clang-format on ${#all_cxx[@]} files"
clang-format --dry-run --Werror "${all_cxx[@]}" || status=1

[ $status -eq 0 ] && echo "check-static: no findings"
exit $status
