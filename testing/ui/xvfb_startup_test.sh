#!/usr/bin/env bash
# Starts the program on a virtual X display with a fresh data directory and configuration folder,
# saves a picture of the screen once its 500x800 window is drawn, and checks that the UI log was
# opened in that data directory.
#
#   xvfb_startup_test.sh <tessamir> <tzm_grab_screen> <png to write> <fonts.conf>
set -euo pipefail

if [ "${1:-}" = "--on-display" ]; then
  shift
  program="$1" grab="$2" png="$3" data="$4"
  "$program" --dataDir="$data" &
  pid=$!
  code=0
  "$grab" --out "$png" --size 500x800 --timeout-ms 60000 || code=$?
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  exit "$code"
fi

program="$1" grab="$2" png="$3" fonts="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$(dirname "$png")"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" FONTCONFIG_FILE="$fonts"
unset QT_QPA_PLATFORM
# No session bus: the worker keeps its data key in its key file at once, and no keyring prompt
# draws a window of its own on the display.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"

xvfb-run -a -s "-screen 0 1024x900x24" \
  "$0" --on-display "$program" "$grab" "$png" "$work/data"

log="$work/data/tzm_ui.log"
first="$(head -n 1 "$log")"
case "$first" in
  *"***** Log Device Mode UI ENABLED *****") echo "UI log opened: $first" ;;
  *) echo "unexpected first line of $log: $first" >&2; exit 1 ;;
esac
