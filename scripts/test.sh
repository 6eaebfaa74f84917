#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test.
#   BUILD_DIR  build folder (default build)
#   SANITIZE   1: AddressSanitizer + UndefinedBehaviorSanitizer build
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
args=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
if [ "${SANITIZE:-0}" = 1 ]; then
  # -O1 with line tables only: what the sanitizers need for their reports, and a third of
  # the compile time of -O2 -g.
  args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELDRA_SANITIZE=ON -DMELDRA_BENCH=OFF
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
fi
cmake -S . -B "$build" "${args[@]}" >/dev/null
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
