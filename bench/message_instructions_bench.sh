#!/usr/bin/env bash
# Instructions each worker spends per text message: two_worker_bench's send-to-push rounds (one
# message at a time, A sends, B receives and pushes to its screen) with both workers under
# callgrind, run twice with two round counts; the difference of each worker's total over the
# difference of rounds cancels start-up, sync and close. All threads of a worker count (gRPC's,
# the cipher pool's). Prints each run's totals and one summary line. Keeps the dumps in the
# output directory for callgrind_annotate (sender.<rounds>.<pid>, receiver.<rounds>.<pid>).
#
#   bench/message_instructions_bench.sh <build dir, Release, with -DTZM_BUILD_BENCH=ON>
#                                       [rounds low, default 20] [rounds high, default 120]
#                                       [output dir, default a new temporary one]
# TZM_BENCH_WORKER names another build's worker program to measure (before-and-after figures).
set -euo pipefail

if [ "${1:-}" = "--as-worker" ]; then
  # The wrapper two_worker_bench starts in place of the worker: the sender's data directory is
  # under ".../a/", the receiver's under ".../b/".
  shift
  role=other
  for arg in "$@"; do
    case "$arg" in
      --dataDir=*/a/data) role=sender ;;
      --dataDir=*/b/data) role=receiver ;;
    esac
  done
  exec valgrind --tool=callgrind --quiet \
    "--callgrind-out-file=$TZM_CALLGRIND_DIR/$role.$TZM_CALLGRIND_ROUNDS.%p" \
    "$TZM_CALLGRIND_WORKER" "$@"
fi

build="${1:?usage: $0 <build dir> [rounds low] [rounds high] [output dir]}"
low="${2:-20}"
high="${3:-120}"
out="${4:-$(mktemp -d /tmp/msg_instr.XXXXXX)}"
bench="$build/bench/two_worker_bench"
worker="${TZM_BENCH_WORKER:-$build/runner/tessamir}"
[ -x "$bench" ] || { echo "no $bench (configure with -DTZM_BUILD_BENCH=ON)" >&2; exit 1; }
mkdir -p "$out"
export TZM_CALLGRIND_DIR="$out" TZM_CALLGRIND_WORKER="$(realpath "$worker")"
printf '#!/bin/sh\nexec "%s" --as-worker "$@"\n' "$(realpath "$0")" >"$out/worker"
chmod +x "$out/worker"
export TZM_BENCH_WORKER="$out/worker"

# Total instructions of one role's dumps of one run (a worker started twice sums both).
total() {
  cat "$out/$1.$2".* | sed -n 's/^summary: *//p' | awk '{ s += $1 } END { printf "%d", s }'
}

echo "worker: $TZM_CALLGRIND_WORKER; dumps in $out"
for rounds in "$low" "$high"; do
  load="$(cut -d' ' -f1-3 /proc/loadavg)"
  TZM_CALLGRIND_ROUNDS="$rounds" "$bench" --catchup=0 --burst=0 "--rounds=$rounds" \
    >"$out/run.$rounds.log" 2>&1 || { cat "$out/run.$rounds.log" >&2; exit 1; }
  echo "$rounds rounds (load $load): sender $(total sender "$rounds"), receiver" \
    "$(total receiver "$rounds") instructions"
done
awk -v s1="$(total sender "$low")" -v s2="$(total sender "$high")" \
  -v r1="$(total receiver "$low")" -v r2="$(total receiver "$high")" -v n=$((high - low)) \
  'BEGIN { printf "summary: per message sender %.0f, receiver %.0f instructions (%d messages)\n",
           (s2 - s1) / n, (r2 - r1) / n, n }'
