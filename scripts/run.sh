#!/usr/bin/env bash
# Installs what the project needs, builds the program in Release and starts it.
# Arguments are passed to the program (for example --dataDir=/path).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup_deps.sh

build="${TZM_RUN_BUILD_DIR:-build/release}"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DTZM_BUILD_TESTS=OFF
cmake --build "$build" --target tessamir
exec "$build/runner/tessamir" "$@"
