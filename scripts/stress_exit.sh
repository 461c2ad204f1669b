#!/usr/bin/env bash
# Ends programs again and again to catch what goes wrong only at an exit. By hand, not part of
# the test suite:
#   - the relay client's flood exit, FLOOD times: relay_flood_bench against the test relay's
#     flood switch (8 MiB in 64 KiB messages, an owner storing one message per millisecond), then
#     the client closes and the program returns;
#   - a worker's start and close, WORKER times: the worker process test that starts a worker,
#     closes it and checks that it ended with 0 (repeated inside one test run).
# Counts the runs that did not end cleanly and the sanitizer reports, and keeps every log.
#   scripts/stress_exit.sh [FLOOD=200] [WORKER=100]
# Uses the sanitized test build (TZM_STRESS_BUILD_DIR, default build/test) with its benchmarks
# turned on.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup_deps.sh
floodRuns="${1:-200}"
workerRuns="${2:-100}"
build="${TZM_STRESS_BUILD_DIR:-build/test}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-16 \
    -DCMAKE_CXX_COMPILER=clang++-16 -DTZM_SANITIZE=ON -DTZM_WERROR=ON -DTZM_BUILD_TESTS=ON
fi
cmake -S . -B "$build" -DTZM_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"${TZM_JOBS:-4}" \
  --target relay_flood_bench test_relay tessamir bg_worker_process_test

logs="$build/stress_exit"
rm -rf "$logs"
mkdir -p "$logs"
reportPattern='ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer|assertion failed'
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

floodBad=0
floodReports=0
start=$SECONDS
for i in $(seq 1 "$floodRuns"); do
  out="$logs/flood-$i.log"
  code=0
  timeout 300 "$build/bench/relay_flood_bench" --mib=8 --payload=65536 --owner-us=1000 \
    >"$out" 2>&1 || code=$?
  if [ "$code" -ne 0 ]; then
    floodBad=$((floodBad + 1))
    echo "flood run $i: exit $code ($out)"
  fi
  if grep -Eq "$reportPattern" "$out"; then
    floodReports=$((floodReports + 1))
    echo "flood run $i: sanitizer report ($out)"
  fi
done
echo "flood exit: $floodRuns runs in $((SECONDS - start)) s, $floodBad not ending with 0," \
  "$floodReports with a sanitizer report"

out="$logs/worker.log"
start=$SECONDS
code=0
timeout 3600 "$build/tessamir_core/proc/worker/bg_worker_process_test" \
  --gtest_filter='WorkerProcessTest.AFirstStartSendsReadyInitAndRelayStateAndAClosedWorkerExitsCleanly' \
  --gtest_repeat="$workerRuns" >"$out" 2>&1 || code=$?
workerOk=$(grep -c '^\[       OK \]' "$out" || true)
workerBad=$(grep -c '^\[  FAILED  \] .*([0-9]* ms)$' "$out" || true)
workerReports=$(grep -Ec "$reportPattern" "$out" || true)
echo "worker start and close: $workerRuns runs in $((SECONDS - start)) s, $workerOk clean," \
  "$workerBad failed, $workerReports sanitizer report lines (test exit $code)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg); logs in $logs"

[ "$floodBad" -eq 0 ] && [ "$floodReports" -eq 0 ] && [ "$workerBad" -eq 0 ] &&
  [ "$workerReports" -eq 0 ] && [ "$code" -eq 0 ] && [ "$workerOk" -eq "$workerRuns" ]
