#!/usr/bin/env bash
# The kit's seal written on Linux, as the README shows it: in the kit folder, SHA256SUMS with a
# line for every file under it but itself, sorted by the path's bytes, in the form that
# `sha256sum -c --strict` reads and `Ferrwind.exe /VERIFY=` checks; the pin is the SHA-256 of
# that file. Sourced by the packaging tests, the MSI end-to-end test and the demonstration.
#   linux_seal KIT                writes KIT/SHA256SUMS and prints the pin
#   linux_seal_lines KIT OUT      writes what the seal of KIT would be into OUT; KIT unchanged

# The lines, as run in the kit folder.
linux_seal_lines_command="find . -type f ! -path ./SHA256SUMS -printf '%P\0' | LC_ALL=C sort -z | xargs -0 sha256sum"

linux_seal_lines() {
  (cd "$1" && bash -c "set -o pipefail; $linux_seal_lines_command") >"$2"
}

linux_seal() {
  (cd "$1" && bash -c "set -o pipefail; $linux_seal_lines_command > SHA256SUMS") &&
    sha256sum "$1/SHA256SUMS" | cut -c1-64
}
