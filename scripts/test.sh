#!/usr/bin/env bash
# Installs what the project needs, builds it with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite. The benchmarks are built too, not
# run: their code breaks unseen otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup_deps.sh

build="${TZM_TEST_BUILD_DIR:-build/test}"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DTZM_SANITIZE=ON -DTZM_WERROR=ON -DTZM_BUILD_TESTS=ON -DTZM_BUILD_BENCH=ON
cmake --build "$build"
cd "$build"
exec ctest --output-on-failure --timeout 600 -j "$(nproc)"
