#!/usr/bin/env bash
# Process start to the splash clip's first frame on screen, under Xvfb: the program started
# as a new user would (fresh home each round, no session bus), watched by tzm_window_probe, which
# polls the X server every 2 ms for the window and its first drawing. Prints each round and the
# median of the rounds (default 10). Target: under 400 ms.
#
#   bench/splash_first_frame_bench.sh <build dir, Release> [rounds] [<other build dir>]
#
# With a second build (e.g. main's) the two programs take turns within each round on the same
# display, so both see the same machine; each gets its own median.
#
# With TZM_START_MARKS=1 in the environment each start also records its timing marks (the
# process's start to main, the application, libmpv loaded, the clip opened, its first frame
# rendered and painted) and the bench prints each mark's median per program.
set -euo pipefail

if [ "${1:-}" = "--on-display" ]; then
  shift
  probe="$1" rounds="$2" work="$3"
  shift 3
  programs=("$@")
  for i in $(seq 1 "$rounds"); do
    for p in "${!programs[@]}"; do
      export HOME="$work/home$p-$i" XDG_CONFIG_HOME="$work/home$p-$i/.config"
      mkdir -p "$HOME"
      out="$("$probe" --program "${programs[$p]}" --first-frame --expect-clip 2>>"$work/marks$p")" ||
        true
      echo "round $i: $out" >>"$work/marks$p"
      echo "round $i${programs[1]:+ (${programs[$p]})}: $out"
      case "$out" in
        *"first_shown=clip"*) sed -n 's/.*drawn_ms=\([0-9]*\).*/\1/p' <<<"$out" >>"$work/times$p" ;;
        *) echo "round $i: not the clip" >&2 ;;
      esac
    done
  done
  exit 0
fi

build="${1:?usage: splash_first_frame_bench.sh <release build dir> [rounds] [other build dir]}"
rounds="${2:-10}"
programs=("$build/runner/tessamir")
[ -n "${3:-}" ] && programs+=("$3/runner/tessamir")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s "-screen 0 1280x1000x24" "$0" --on-display \
  "$build/runner/tzm_window_probe" "$rounds" "$work" "${programs[@]}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# The median of the numbers on standard input ("" when none).
median() {
  sort -n | awk '{v[NR] = $1} END {
    if (NR == 0) exit
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s %d %s %s\n", m, NR, v[1], v[NR] }'
}

status=0
for p in "${!programs[@]}"; do
  med=""
  read -r med n low high < <(cat "$work/times$p" 2>/dev/null | median) || true
  if [ -z "$med" ]; then
    echo "${programs[$p]}: no round drew the clip" >&2
    status=1
    continue
  fi
  echo "${programs[$p]}: start to first video frame: median ${med} ms over $n rounds" \
       "(min ${low}, max ${high})"
  if [ -n "${TZM_START_MARKS:-}" ]; then
    # Each mark's median over the rounds, in the order of the medians.
    awk '/^tessamir start:/ { t = $3; $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); print $0 "\t" t }' \
        "$work/marks$p" | sort -t$'\t' -k1,1 -k2,2n |
      awk -F'\t' '{ v[$1] = v[$1] " " $2; n[$1]++ }
        END { for (k in v) { split(substr(v[k], 2), a, " "); c = n[k]
                m = c % 2 ? a[(c + 1) / 2] : (a[c / 2] + a[c / 2 + 1]) / 2
                printf "  %8.1f ms  (%s-%s)  %s\n", m, a[1], a[c], k } }' | sort -n
  fi
done
exit "$status"
