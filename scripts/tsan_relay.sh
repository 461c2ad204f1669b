#!/usr/bin/env bash
# The relay client's tests under ThreadSanitizer. By hand, not part of CI: builds
# grpc_service_test in its own build (TZM_TSAN_BUILD_DIR, default build/tsan) and runs the tests
# whose call records cross between gRPC's threads and the owning thread most, RUNS times each.
# Counts ThreadSanitizer's reports, and among them those about a call's objects (its context, a
# message stream, a transfer, a unary call record, a completion queue let go of).
#   scripts/tsan_relay.sh [RUNS=20] [GTEST_FILTER]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup_deps.sh
runs="${1:-20}"
filter="${2:-GrpcServiceStream.LastStoredMessageIsAcknowledgedOnlyOnceTheOwnerStoredIt:GrpcServiceHostile.DownloadsEndWithinTheirBoundsAndFreeTheTransfer:GrpcServiceConnection.CallsAfterRegistrationCarryTheRelaysToken}"
build="${TZM_TSAN_BUILD_DIR:-build/tsan}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-16 \
  -DCMAKE_CXX_COMPILER=clang++-16 -DTZM_SANITIZE_THREAD=ON -DTZM_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"${TZM_JOBS:-4}" --target grpc_service_test

log="$build/tsan_relay.log"
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$SECONDS
code=0
"$build/tessamir_core/relay/grpc_service_test" --gtest_filter="$filter" --gtest_repeat="$runs" \
  >"$log" 2>&1 || code=$?
reports=$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)
callReports=$(awk '
  /^WARNING: ThreadSanitizer/ { report = "" }
  { report = report "\n" $0 }
  /^SUMMARY: ThreadSanitizer/ {
    if (report ~ /ClientContext|MessageStream|AttachmentDownload|UploadCall|RelayChannel::unary|grpc_cq_internal_unref/) n++
  }
  END { print n + 0 }' "$log")
passed=$(grep -c '^\[       OK \]' "$log" || true)
failed=$(grep -c '^\[  FAILED  \] .*([0-9]* ms)$' "$log" || true)
echo "$runs runs of $filter in $((SECONDS - start)) s: $passed passed, $failed failed (exit $code)"
echo "ThreadSanitizer reports: $reports, about a call's objects: $callReports"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg); log: $log"
[ "$failed" -eq 0 ] && [ "$callReports" -eq 0 ]
