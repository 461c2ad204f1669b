#!/usr/bin/env bash
# The program on a virtual X display as a new user meets it: a fresh home, configuration and
# documents folder, no arguments, and no session bus (so no keyring prompt covers the window).
#
#  1. No window before the splash clip's first frame: the window's first drawing is the clip.
#     Then the first page; a WM_DELETE_WINDOW ends the program with exit code 0 and leaves no
#     worker behind.
#  2. With QT_SCREEN_SCALE_FACTORS=1.5 the window covers 750 by 1200 screen pixels at (15, 15).
#     (A second start may reach its first page before the clip's first frame: the splash leaves as
#     soon as the app is ready, and the window shows then.)
#  3. An argument that is not valid UTF-8 stops the start with exit code 1 and its position on
#     standard error.
#
#   xvfb_runner_test.sh <tessamir> <tzm_window_probe> <folder for screen PNGs>
set -euo pipefail

if [ "${1:-}" = "--on-display" ]; then
  shift
  program="$1" probe="$2" shots="$3"
  fail() { echo "FAIL: $*" >&2; exit 1; }

  out="$("$probe" --program "$program" --shots "$shots/start" --close --expect-clip)" ||
    fail "start: $out"
  echo "start: $out"
  case "$out" in *"first_shown=clip"*) ;; *) fail "the first drawing was not the clip" ;; esac
  case "$out" in *"geometry=500x800+10+10"*) ;; *) fail "window not 500x800 at (10, 10)" ;; esac
  case "$out" in *" exit=0"*) ;; *) fail "closing did not end with exit code 0" ;; esac
  if pgrep -f -- "--dataDir=$HOME/" >/dev/null; then fail "a worker is left"; fi

  out="$("$probe" --program /usr/bin/env --shots "$shots/scaled" -- \
         QT_SCREEN_SCALE_FACTORS=1.5 "$program")" || fail "scaled: $out"
  echo "scaled: $out"
  case "$out" in *"geometry=750x1200+15+15"*) ;; *) fail "window not 750x1200 at (15, 15)" ;; esac

  code=0
  err="$("$program" $'--dataDir=/tmp/\xff' 2>&1 >/dev/null)" || code=$?
  echo "invalid argument: exit $code: $err"
  [ "$code" = 1 ] || fail "invalid UTF-8 did not end with exit code 1"
  case "$err" in *"argument 1 is not valid text (at position 15)"*) ;; *) fail "no position" ;; esac
  exit 0
fi

program="$1" probe="$2" shots="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$shots"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS XDG_DOCUMENTS_DIR
export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"
xvfb-run -a -s "-screen 0 1280x1400x24" "$0" --on-display "$program" "$probe" "$shots"
