#!/usr/bin/env bash
# Builds the shipped programs twice, from two copies of the tracked sources in folders of
# different names, and checks that the programs come out byte for byte the same. The second
# copy's files carry other times, and its build runs with another umask and time zone, so
# that nothing of these can reach what ships. With --kit it makes the unsigned kit archive in
# both builds as well (the kit target) and checks that the two archives are the same bytes.
# With --in DIR the two builds are kept in DIR: --build makes them (the kit archive as well)
# and checks nothing, --compare checks builds that --build made there; so that several checks
# share one pair of builds.
#   check-reproducible.sh [--kit] [--in DIR --build|--compare] TARGET PROGRAM...
#   (TARGET: i686 or x86_64)
set -euo pipefail
cd "$(dirname "$0")/.."
kit=0 work= step=both
if [ "${1:-}" = --kit ]; then kit=1; shift; fi
if [ "${1:-}" = --in ]; then
  work=$2 step=${3#--}
  [ "$step" = build ] || [ "$step" = compare ] || { echo "check-reproducible: --in DIR needs --build or --compare"; exit 2; }
  shift 3
fi
target=$1; shift
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/kit-repro.XXXXXX")
  trap 'rm -rf "$work"' EXIT
elif [ "$step" = build ]; then
  rm -rf "$work" && mkdir -p "$work"
  kit=1
elif [ ! -f "$work/built" ]; then
  echo "check-reproducible: no builds in $work (made by --in $work --build)"; exit 1
fi
# A certificate of the builder's would sign the kit, and signatures differ from run to run.
unset KIT_SIGN_PKCS12 KIT_SIGN_PASSWORD_FILE KIT_SIGN_PASSWORD KIT_SIGN_TIMESTAMP_URL

build_targets=("$@")
[ $kit -eq 1 ] && build_targets+=(kit)
# One copy and its build; the two copies are built at the same time, each in a subshell of its
# own, so that the umask and time zone of one never reach the other.
build_copy() {
  local copy=$1
  mkdir -p "$work/$copy/src"
  git ls-files -z --cached --others --exclude-standard | \
    (cd . && xargs -0 cp --parents -t "$work/$copy/src")
  if [ "$copy" != a ]; then
    find "$work/$copy/src" -exec touch -h -d '2001-02-03 04:05:06' {} +
    umask 077
    export TZ=Asia/Tokyo
  fi
  cmake -S "$work/$copy/src" -B "$work/$copy/build" --toolchain "$work/$copy/src/cmake/mingw-$target.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$work/$copy.log" 2>&1 &&
    cmake --build "$work/$copy/build" -j "$(nproc)" --target "${build_targets[@]}" >>"$work/$copy.log" 2>&1
}
copies=(a long-folder-name-b)
if [ "$step" != compare ]; then
  pids=()
  for copy in "${copies[@]}"; do
    (build_copy "$copy") &
    pids+=($!)
  done
  for i in "${!copies[@]}"; do
    wait "${pids[$i]}" ||
      { echo "the build of copy ${copies[$i]} ($target) failed:"; cat "$work/${copies[$i]}.log"; exit 1; }
  done
  if [ "$step" = build ]; then
    touch "$work/built"
    echo "both builds ($target) made in $work"
    exit 0
  fi
fi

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

if [ $kit -eq 1 ]; then
  archives=()
  for copy in a long-folder-name-b; do
    found=("$work/$copy/build/kit/"*.zip)
    [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] ||
      { echo "kit ($target): not one archive in the $copy build: ${found[*]}"; exit 1; }
    archives+=("${found[0]}")
  done
  a=${archives[0]} b=${archives[1]}
  if [ "$(basename "$a")" != "$(basename "$b")" ]; then
    echo "kit ($target): the archives have different names ($(basename "$a"), $(basename "$b"))"; status=1
  elif cmp -s "$a" "$b"; then
    echo "$(basename "$a"): $(sha256sum <"$a" | cut -d' ' -f1) in both builds"
  else
    echo "$(basename "$a"): the two builds differ: $(cmp "$a" "$b" 2>&1 | head -1)"; status=1
  fi
  case $(basename "$a") in
    *-"$target".zip) ;;
    *) echo "kit ($target): the archive's name $(basename "$a") does not end in the target"; status=1 ;;
  esac
fi
exit $status
