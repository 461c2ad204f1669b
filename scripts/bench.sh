#!/usr/bin/env bash
# Builds the benchmarks in Release. Run them by hand: build/bench/bench/<name>.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup_deps.sh

build="${TZM_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DTZM_BUILD_TESTS=OFF -DTZM_BUILD_BENCH=ON
cmake --build "$build"
