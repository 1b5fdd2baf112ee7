# shellcheck shell=bash disable=SC2154 # $work is the caller's
# Sourced by the shell-driven trace tests: keeps registry keys of the test prefix as they were
# found, and ends what a run left behind. Needs $work, a folder of the caller's own whose name
# is unique (mktemp).
#   keep_key KEY [32|64]   saves KEY (and its view) now; restore_kept_keys puts it back
#   winpath UNIX_PATH      the path on Wine's drive Z:
#   end_leftovers          ends the Windows processes whose command line names $work

kept_keys=()

winpath() { printf 'Z:%s' "${1//\//\\}"; }

keep_key() {
  local key=$1 view=${2:-} saved
  saved=$work/kept${#kept_keys[@]}.reg
  if wine reg query "$key" ${view:+/reg:$view} >/dev/null 2>&1; then
    wine reg export "$key" "$(winpath "$saved")" ${view:+/reg:$view} /y >/dev/null 2>&1 ||
      { echo "cannot save $key"; exit 1; }
  fi
  kept_keys+=("$key|$view|$saved")
}

restore_kept_keys() {
  local entry key view saved
  for entry in "${kept_keys[@]}"; do
    IFS='|' read -r key view saved <<<"$entry"
    wine reg delete "$key" /f ${view:+/reg:$view} >/dev/null 2>&1
    if [ -f "$saved" ]; then
      wine reg import "$(winpath "$saved")" ${view:+/reg:$view} >/dev/null 2>&1 ||
        echo "cannot restore $key"
    fi
  done
  kept_keys=()
}

# A Windows process is no child of the wine command that started it, so a run ended by
# `timeout` can leave the program (and the box it shows) behind. Only processes that name this
# run's own folder are ended, by pid.
end_leftovers() {
  local mark proc
  mark=$(basename "$work")
  for proc in /proc/[0-9]*; do
    if { tr '\0' ' ' <"$proc/cmdline"; } 2>/dev/null | grep -qF -- "$mark"; then
      [ "${proc#/proc/}" = "$$" ] || kill "${proc#/proc/}" 2>/dev/null
    fi
  done
}
