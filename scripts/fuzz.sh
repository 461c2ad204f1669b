#!/usr/bin/env bash
# Builds the libFuzzer targets and runs one of them.
# Usage: scripts/fuzz.sh <target> [libFuzzer options], e.g. scripts/fuzz.sh frame_reader_fuzz -max_total_time=60
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup_deps.sh

build="${TZM_FUZZ_BUILD_DIR:-build/fuzz}"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DTZM_BUILD_TESTS=OFF -DTZM_SANITIZE=ON -DTZM_BUILD_FUZZ=ON
target="${1:?name a fuzz target}"
shift
cmake --build "$build" --target "$target"
corpus="$build/corpus/$target"
mkdir -p "$corpus"
exec "$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)" "$corpus" "$@"
