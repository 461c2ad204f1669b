#!/usr/bin/env bash
# The relay client's tests under ThreadSanitizer. By hand, not part of CI: builds
# grpc_service_test in its own build (TZM_TSAN_BUILD_DIR, default build/tsan) and runs the tests
# whose call records cross between gRPC's threads and the owning thread most, RUNS times each.
# Each name in the filter must match a test (a renamed test fails the run, not skips it).
# Counts ThreadSanitizer's reports, and among them those where a project object holding a call
# context is destroyed on a gRPC thread (scripts/tsan_call_reports.py); passes when every run
# passed and there is none of those.
#   scripts/tsan_relay.sh [RUNS=20] [GTEST_FILTER]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup_deps.sh
runs="${1:-20}"
filter="${2:-GrpcServiceStream.TheBacklogIsAcknowledgedOnlyOnceTheOwnerStoredEachOfIt:GrpcServiceHostile.DownloadsEndWithinTheirBoundsAndFreeTheTransfer:GrpcServiceConnection.CallsAfterRegistrationCarryTheRelaysToken}"
build="${TZM_TSAN_BUILD_DIR:-build/tsan}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-16 \
  -DCMAKE_CXX_COMPILER=clang++-16 -DTZM_SANITIZE_THREAD=ON -DTZM_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"${TZM_JOBS:-4}" --target grpc_service_test
program="$build/tessamir_core/relay/grpc_service_test"

# Listing runs no test: each positive pattern of the filter alone must name at least one.
IFS=':' read -ra names <<<"${filter%%-*}"
for name in "${names[@]}"; do
  [ -n "$name" ] || continue
  if ! "$program" --gtest_filter="$name" --gtest_list_tests | grep -q '^  '; then
    echo "no test matches \"$name\"" >&2
    exit 2
  fi
done

# The pass rule reads function names: a report without them can never count. clang's own
# symbolizer link is dangling unless llvm-16 is installed; any llvm-symbolizer reads its DWARF.
symbolizer=""
for candidate in llvm-symbolizer-16 llvm-symbolizer; do
  if command -v "$candidate" >/dev/null; then
    symbolizer="$(command -v "$candidate")"
    break
  fi
done
if [ -z "$symbolizer" ]; then
  echo "no llvm-symbolizer: the reports could not be read" >&2
  exit 2
fi

log="$build/tsan_relay.log"
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 external_symbolizer_path=$symbolizer ${TSAN_OPTIONS:-}"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$SECONDS
code=0
"$program" --gtest_filter="$filter" --gtest_repeat="$runs" >"$log" 2>&1 || code=$?
read -r reports callReports < <(./scripts/tsan_call_reports.py "$log")
passed=$(grep -c '^\[       OK \]' "$log" || true)
failed=$(grep -c '^\[  FAILED  \] .*([0-9]* ms)$' "$log" || true)
echo "$runs runs of $filter in $((SECONDS - start)) s: $passed passed, $failed failed (exit $code)"
echo "ThreadSanitizer reports: $reports, a call context destroyed on a gRPC thread: $callReports"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg); log: $log"
if grep -q "external symbolizer" "$log"; then
  echo "the reports are not symbolized: the count of call reports means nothing" >&2
  exit 3
fi
expected=$((runs * ${#names[@]}))
[ "$failed" -eq 0 ] && [ "$callReports" -eq 0 ] && [ "$passed" -ge "$expected" ]
