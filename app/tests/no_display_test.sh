#!/bin/sh
# Starts the program without a reachable display: it must say so in one line
# on standard error and exit with status 1, instead of Qt's abort.
set -u
program="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

check() {
  label="$1"; shift
  env "$@" "$program" --data-dir "$scratch/data" >"$scratch/out" 2>"$scratch/err"
  status=$?
  [ "$status" -eq 1 ] || fail "$label: exit status $status, stderr: $(cat "$scratch/err")"
  [ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "$label: not one line: $(cat "$scratch/err")"
  grep -q "needs a graphical display" "$scratch/err" || fail "$label: $(cat "$scratch/err")"
  grep -q "xvfb-run" "$scratch/err" || fail "$label: no way to run it named"
  [ ! -e "$scratch/data" ] || fail "$label: the data folder was made before the display was known"
}

# No display named at all.
check "nothing set" -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM
# The X platform chosen by name without a display.
check "xcb without DISPLAY" -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb
# A display named that no server answers: Qt's own start-up fails.
check "unreachable display" -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4711
echo "ok"
