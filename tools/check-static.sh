#!/usr/bin/env bash
# Static checks of the kit's product code: cppcheck and clang-tidy (with the mingw-w64
# headers of the build's target) find no fault, and every C++ file is clang-formatted.
#   check-static.sh BUILD_DIR TARGET   (a build folder with compile_commands.json, and its
#                                       target such as i686-w64-mingw32)
set -uo pipefail
cd "$(dirname "$0")/.."
build=$1 target=$2
[ -f "$build/compile_commands.json" ] || { echo "check-static: no compile_commands.json in $build"; exit 2; }

product_dirs=(probe cmdline ansitext releaserules launchlist launcher compswitch kitcheck)
mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- "${product_dirs[@]/%//*.cpp}")
mapfile -t all_cxx < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
status=0

echo "check-static: cppcheck on ${#sources[@]} files"
includes=()
for d in "${product_dirs[@]}"; do [ -d "$d" ] && includes+=("-I$d"); done
platform=win32A; [ "$target" = x86_64-w64-mingw32 ] && platform=win64
cppcheck --std=c++17 --language=c++ --platform=$platform --library=windows \
  --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 \
  --suppress=missingIncludeSystem -D_WIN32 -DWIN32_LEAN_AND_MEAN -q "${includes[@]}" "${sources[@]}" || status=1

echo "check-static: clang-tidy for $target"
args=(--quiet --extra-arg=--target=$target --extra-arg=-nostdinc++)
# GCC's C++ library and mingw-w64's headers; clang brings its own compiler headers, since it
# cannot read GCC's intrinsics.
for d in $(echo | "$target-g++-posix" -E -x c++ - -v 2>&1 | sed -n '/search starts here/,/End of search/p' | grep '^ /'); do
  case $d in
    */include/c++*|*/$target/include) args+=("--extra-arg=-isystem$d") ;;
  esac
done
clang-tidy -p "$build" "${args[@]}" "${sources[@]}" 2>&1 | grep -vE '^[0-9]+ warnings? generated|^Suppressed [0-9]+ warnings|^Use -header-filter' ;
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1

echo "check-static: clang-format on ${#all_cxx[@]} files"
clang-format --dry-run --Werror "${all_cxx[@]}" || status=1

[ $status -eq 0 ] && echo "check-static: no findings"
exit $status
