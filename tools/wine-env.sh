#!/usr/bin/env bash
# A private Wine prefix and the locales its runs need, under a folder of the caller's.
#   wine-env.sh DIR          writes DIR/env.sh (the variables to source) and the locales
#   wine-env.sh --init DIR   makes the prefix (a wineserver for it should be running)
# The prefix is 64-bit, so it runs both builds; each reads its own registry view.
set -euo pipefail
init=0
if [ "${1:-}" = --init ]; then init=1; shift; fi
dir=$1

if [ $init -eq 0 ]; then
  mkdir -p "$dir/locale"
  # Wine takes its ANSI code page from LC_ALL; file names with characters outside ASCII
  # reach the file system intact only when the Unix locale exists, so build both here.
  for loc in ja_JP en_US; do
    [ -d "$dir/locale/$loc.UTF-8" ] || localedef -i "$loc" -f UTF-8 "$dir/locale/$loc.UTF-8" 2>/dev/null || true
    [ -d "$dir/locale/$loc.UTF-8" ] || { echo "cannot build the locale $loc.UTF-8"; exit 1; }
  done
  cat >"$dir/env.sh" <<ENV
export WINEPREFIX='$dir/prefix'
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='
export LOCPATH='$dir/locale'
ENV
  exit 0
fi

# shellcheck source=/dev/null
source "$dir/env.sh"
echo "wine-env: making the prefix"
wineboot -i >/dev/null 2>&1
# Boxes appear at once without a window manager, and a crashing program ends instead of
# waiting for someone to close Wine's crash dialog.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
wineserver -w 2>/dev/null || true
