#!/usr/bin/env bash
# What a shipped program must be for signing to be undone exactly: its size a multiple of 8
# bytes and its PE checksum valid (signing pads to 8 and rewrites the checksum), and stripped
# (no COFF symbol table, no debug sections), so that the build's file is the kit's file. The
# checksum is computed here on its own, not by the build's tool.
#   pe_layout.sh OBJDUMP PROGRAM                 checks one shipped program
#   pe_layout.sh --refuses OBJDUMP PROGRAM UNSTRIPPED
#       shows the check faulty copies of PROGRAM (an odd size with a valid checksum, a wrong
#       checksum) and the unstripped program UNSTRIPPED; each must be refused for its fault
set -uo pipefail

u32() { od -An -v -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }
u16() { od -An -v -t u2 -j "$2" -N 2 "$1" | tr -d ' '; }
header() { u32 "$1" 60; }
checksum_field() { echo $(($(header "$1") + 24 + 64)); }

# The PE checksum: 16-bit words summed with end-around carry, the field itself counted as 0,
# plus the file's length.
pe_checksum() {
  local file=$1 field
  field=$(checksum_field "$file")
  od -An -v -t u2 -w2 "$file" | awk -v skip=$((field / 2)) -v length_="$(stat -c %s "$file")" '
    NR - 1 != skip && NR - 1 != skip + 1 { sum += $1 }
    END { while (sum > 65535) sum = sum % 65536 + int(sum / 65536); printf "%d\n", sum + length_ }'
}

# Prints one line per fault of FILE; none for a program fit to ship.
faults() {
  local file=$1 size stored computed pe symbols pointer sections table
  if [ "$(head -c 2 "$file")" != MZ ]; then echo "no MZ header"; return; fi
  size=$(stat -c %s "$file")
  [ $((size % 8)) -eq 0 ] || echo "size $size is no multiple of 8"
  stored=$(u32 "$file" "$(checksum_field "$file")")
  computed=$(pe_checksum "$file")
  [ "$stored" = "$computed" ] ||
    printf 'PE checksum 0x%08x, computed 0x%08x\n' "$stored" "$computed"
  pe=$(header "$file")
  pointer=$(u32 "$file" $((pe + 12)))
  symbols=$(u32 "$file" $((pe + 16)))
  [ "$pointer" = 0 ] && [ "$symbols" = 0 ] ||
    echo "a COFF symbol table ($symbols symbols at $pointer): not stripped"
  sections=$("$objdump" -h "$file")
  if grep -qE '^ +[0-9]+ +\.debug' <<<"$sections"; then
    echo "debug sections: not stripped"
  fi
  # i686: DWARF unwind tables that nothing reads (a stripped file shows .eh_frame as .eh_fram).
  # x86_64: the tables Windows needs to hand a fault to the launcher's fault filter.
  case $(u16 "$file" $((pe + 4))) in
    332) grep -qE '^ +[0-9]+ +\.eh_fram' <<<"$sections" && echo "DWARF unwind tables (.eh_frame) on i686" ;;
    34404) for table in .pdata .xdata; do
        grep -qE "^ +[0-9]+ +\\$table " <<<"$sections" || echo "no $table unwind table on x86_64"
      done ;;
  esac
}

if [ "${1:-}" = --refuses ]; then
  objdump=$2 program=$3 unstripped=$4
  work=$(mktemp -d "${TMPDIR:-/tmp}/pe-layout.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  [ -z "$(faults "$program")" ] || { echo "FAIL the original is refused: $(faults "$program")"; exit 1; }
  status=0
  expect() { # FILE PATTERN LABEL
    local found
    found=$(faults "$1")
    if grep -q "$2" <<<"$found"; then
      echo "ok   refused, $3: $(grep -m1 "$2" <<<"$found")"
    else
      echo "FAIL not refused for $3 (${found:-no fault found})"; status=1
    fi
  }
  # Two zero bytes more and a checksum made valid for them: only the size is wrong.
  cp "$program" "$work/odd.exe"
  head -c 2 /dev/zero >>"$work/odd.exe"
  value=$(pe_checksum "$work/odd.exe")
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((value & 255)) $((value >> 8 & 255)) \
    $((value >> 16 & 255)) $((value >> 24 & 255)))" |
    dd of="$work/odd.exe" bs=1 seek="$(checksum_field "$work/odd.exe")" conv=notrunc status=none
  expect "$work/odd.exe" 'no multiple of 8' "a size that is no multiple of 8"
  grep -q checksum <<<"$(faults "$work/odd.exe")" && { echo "FAIL the corrected checksum is refused"; status=1; }
  # Eight zero bytes more: the size is fine, the stored checksum no longer is.
  cp "$program" "$work/stale.exe"
  head -c 8 /dev/zero >>"$work/stale.exe"
  expect "$work/stale.exe" 'PE checksum' "a stale checksum"
  expect "$unstripped" 'not stripped' "an unstripped program"
  # A test program is built with the compiler's unwind tables.
  [ "$(u16 "$program" $(($(header "$program") + 4)))" = 332 ] &&
    expect "$unstripped" 'unwind tables' "DWARF unwind tables on i686"
  exit $status
fi

objdump=$1 program=$2
found=$(faults "$program")
if [ -n "$found" ]; then
  echo "FAIL $program:"
  sed 's/^/  /' <<<"$found"
  exit 1
fi
printf 'ok   %s: %d bytes, PE checksum 0x%08x, stripped\n' "$(basename "$program")" \
  "$(stat -c %s "$program")" "$(pe_checksum "$program")"
