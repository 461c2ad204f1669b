#!/usr/bin/env bash
# Two programs talking on one machine, without a seed:
#   try_local.sh relays     serves two local relays (the project's test relay) on 127.0.0.1:19767
#                           (also where invites are parked) and 127.0.0.1:19768, until Ctrl+C
#   try_local.sh programs   starts two programs, each on its own data directory under
#                           ${TZM_TRY_DIR:-$HOME/tessamir-try} ("alice" and "bob")
# Both install what they need and build in Release first (build/release, shared with run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

what="${1:-}"
if [[ "$what" != relays && "$what" != programs ]]; then
  echo "usage: $0 relays|programs" >&2
  exit 2
fi

./scripts/setup_deps.sh
build="${TZM_RUN_BUILD_DIR:-build/release}"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DTZM_BUILD_TESTS=OFF >/dev/null

if [[ "$what" == relays ]]; then
  cmake --build "$build" --target test_relay
  relay="$build/testing/relay/test_relay"
  pids=()
  trap 'kill "${pids[@]}" 2>/dev/null; wait' EXIT INT TERM
  for port in 19767 19768; do
    "$relay" --port "$port" &
    pids+=($!)
  done
  wait
else
  cmake --build "$build" --target tessamir
  root="${TZM_TRY_DIR:-$HOME/tessamir-try}"
  mkdir -p "$root/alice" "$root/bob"
  "$build/runner/tessamir" --dataDir="$root/alice" &
  alice=$!
  "$build/runner/tessamir" --dataDir="$root/bob" &
  bob=$!
  trap 'kill "$alice" "$bob" 2>/dev/null; wait' INT TERM
  wait
fi
