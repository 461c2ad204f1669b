#!/usr/bin/env bash
# Process start to the splash clip's first frame on screen, under Xvfb: the program started
# as a new user would (fresh home each round, no session bus), watched by tzm_window_probe, which
# polls the X server every 2 ms for the window and its first drawing. Prints each round and the
# median of the rounds (default 10). Target: under 400 ms.
#
#   bench/splash_first_frame_bench.sh <build dir, Release> [rounds]
#
# With TZM_START_MARKS=1 in the environment each start also prints its timing marks (standard
# error): the process's start to main, the application, libmpv loaded, the clip opened, its first
# frame rendered and painted.
set -euo pipefail

if [ "${1:-}" = "--on-display" ]; then
  shift
  program="$1" probe="$2" rounds="$3" work="$4"
  times=()
  for i in $(seq 1 "$rounds"); do
    export HOME="$work/home$i" XDG_CONFIG_HOME="$work/home$i/.config"
    mkdir -p "$HOME"
    out="$("$probe" --program "$program" --first-frame --expect-clip)" || true
    drawn="$(sed -n 's/.*drawn_ms=\([0-9]*\).*/\1/p' <<<"$out")"
    echo "round $i: $out"
    case "$out" in *"first_shown=clip"*) times+=("$drawn") ;; *) echo "round $i: not the clip" >&2 ;; esac
  done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  n=${#sorted[@]}
  if [ "$n" -eq 0 ]; then echo "no round drew the clip" >&2; exit 1; fi
  if [ $((n % 2)) -eq 1 ]; then median=${sorted[$((n / 2))]}
  else median=$(( (sorted[n / 2 - 1] + sorted[n / 2]) / 2 )); fi
  echo "start to first video frame: median ${median} ms over $n rounds (min ${sorted[0]}, max ${sorted[$((n - 1))]})"
  exit 0
fi

build="${1:?usage: splash_first_frame_bench.sh <release build dir> [rounds]}"
rounds="${2:-10}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s "-screen 0 1280x1000x24" "$0" --on-display \
  "$build/runner/tessamir" "$build/runner/tzm_window_probe" "$rounds" "$work"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
