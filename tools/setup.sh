#!/usr/bin/env bash
# Installs what building and testing the kit need, with apt. Safe to run again: when
# everything is there it only checks and returns.
set -euo pipefail

packages=(
  cmake make locales xvfb
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine64 wine32:i386
  googletest nlohmann-json3-dev
  cppcheck clang-tidy clang-format
  python3 python3-pefile osslsigncode openssl unzip
  wixl
)

say() { printf 'setup: %s\n' "$*"; }

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  say "all build and test packages are installed"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  say "adding the i386 architecture (32-bit Wine needs it)"
  $sudo dpkg --add-architecture i386
fi

say "updating the package lists"
$sudo apt-get update -q
say "installing: ${missing[*]}"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
say "done"
