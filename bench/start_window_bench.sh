#!/usr/bin/env bash
# Exec to the first painted window, the program beside a minimal Qt Widgets program showing one
# window (the floor, minimal_window), back to back in each round on the same Xvfb display, both
# watched by tzm_window_probe (the window mapped and drawn, not black). Two cases for the program:
# its first run (a fresh data directory, the intro after the splash) and a restart (the same
# data directory again). Prints each round, the medians and one summary line with each case's
# median over the floor's (target: at most 2x).
#
#   bench/start_window_bench.sh <build dir, Release, with -DTZM_BUILD_BENCH=ON> [rounds, default 10]
set -euo pipefail

if [ "${1:-}" = "--on-display" ]; then
  shift
  probe="$1" program="$2" floor="$3" rounds="$4" work="$5"
  first_ms() { sed -n 's/.*drawn_ms=\([0-9]*\).*/\1/p'; }
  for i in $(seq 1 "$rounds"); do
    export HOME="$work/home$i" XDG_CONFIG_HOME="$work/home$i/.config"
    mkdir -p "$HOME"
    f="$("$probe" --program "$floor" --first-frame 2>/dev/null | first_ms)" || true
    a="$("$probe" --program "$program" --first-frame -- "--dataDir=$work/data$i" 2>/dev/null |
      first_ms)" || true
    sleep 1  # the first run's worker writes its settings before the restart
    b="$("$probe" --program "$program" --first-frame -- "--dataDir=$work/data$i" 2>/dev/null |
      first_ms)" || true
    echo "round $i: floor ${f:-?} ms, first run ${a:-?} ms, restart ${b:-?} ms (load $(cut -d' ' -f1 /proc/loadavg))"
    [ -n "$f" ] && echo "$f" >>"$work/floor"
    [ -n "$a" ] && echo "$a" >>"$work/first"
    [ -n "$b" ] && echo "$b" >>"$work/restart"
  done
  exit 0
fi

build="${1:?usage: start_window_bench.sh <release build dir> [rounds]}"
rounds="${2:-10}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s "-screen 0 1280x1000x24" "$0" --on-display "$build/runner/tzm_window_probe" \
  "$build/runner/tessamir" "$build/bench/minimal_window" "$rounds" "$work"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { sort -n "$1" 2>/dev/null | awk '{v[NR] = $1} END { if (NR) print v[int((NR + 1) / 2)] }'; }
floor="$(median "$work/floor")" first="$(median "$work/first")" restart="$(median "$work/restart")"
if [ -z "$floor" ] || [ -z "$first" ] || [ -z "$restart" ]; then
  echo "a case never drew its window" >&2
  exit 1
fi
awk -v f="$floor" -v a="$first" -v b="$restart" -v n="$rounds" 'BEGIN {
  printf "summary: start to first painted window, medians of %d: first run %d ms (%.2fx floor), restart %d ms (%.2fx floor), floor %d ms\n", n, a, a / f, b, b / f, f }'
