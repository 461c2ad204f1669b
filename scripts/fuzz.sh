#!/usr/bin/env bash
# Builds the libFuzzer targets of testing/fuzz/ (ASan and UBSan on) and runs them over their seed
# corpus and dictionary, which fuzz_seeds writes afresh from the tests' golden values each run.
#
#   scripts/fuzz.sh <target> [libFuzzer options]   one target, e.g.
#                                                   scripts/fuzz.sh iso_port_fuzz -max_total_time=60
#   scripts/fuzz.sh all [seconds]                   every target for `seconds` (default 600), two
#                                                   at a time (TZM_FUZZ_JOBS), then the executions
#                                                   per target and any finding
#
# The corpus grows under build/fuzz/corpus/<target>; a finding is written to
# build/fuzz/artifacts/<target>-crash-... (or -leak-, -timeout-, -oom-) and reproduces with
# `build/fuzz/<path>/<target> <file>`. Not part of the test suite: findings become unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup_deps.sh

build="${TZM_FUZZ_BUILD_DIR:-build/fuzz}"
target="${1:?name a fuzz target, or all}"
shift

all_targets() {
  for f in testing/fuzz/*_fuzz.cpp; do basename "$f" .cpp; done
}

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DTZM_BUILD_TESTS=OFF -DTZM_SANITIZE=ON -DTZM_BUILD_FUZZ=ON >/dev/null
if [[ "$target" == all ]]; then
  targets=($(all_targets))
else
  targets=("$target")
fi
cmake --build "$build" --target fuzz_seeds "${targets[@]}" -- -l "$(nproc)"

# Fresh for each run, so runs side by side do not share (or clobber) one folder.
mkdir -p "$build"
seeds="$(mktemp -d "$build/seeds.XXXXXX")"
trap 'rm -rf "$seeds"' EXIT
"$(find "$build" -type f -name fuzz_seeds -perm -u+x | head -n 1)" "$seeds"
mkdir -p "$build/artifacts" "$build/logs"

# run_one <target> [libFuzzer options]
run_one() {
  local name="$1"
  shift
  local corpus="$build/corpus/$name"
  mkdir -p "$corpus" "$seeds/$name"
  local dict=()
  [[ -f "$seeds/$name.dict" ]] && dict=("-dict=$seeds/$name.dict")
  "$(find "$build" -type f -name "$name" -perm -u+x | head -n 1)" "$corpus" "$seeds/$name" \
    "${dict[@]}" -timeout=30 -artifact_prefix="$build/artifacts/$name-" "$@"
}

if [[ "$target" != all ]]; then
  run_one "$target" "$@"
  exit
fi

seconds="${1:-600}"
jobs="${TZM_FUZZ_JOBS:-2}"
echo "Fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time; logs in $build/logs"
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  (run_one "$name" -max_total_time="$seconds" -print_final_stats=1 \
     >"$build/logs/$name.log" 2>&1 && echo "clean" >"$build/logs/$name.result" ||
     echo "FINDING (exit $?)" >"$build/logs/$name.result") &
done
wait

failed=0
for name in "${targets[@]}"; do
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/logs/$name.log" | tail -n 1 |
          awk '{print $2}')
  result=$(cat "$build/logs/$name.result")
  printf '%-24s %12s execs  %s\n' "$name" "${execs:-?}" "$result"
  [[ "$result" == clean ]] || failed=1
done
exit "$failed"
