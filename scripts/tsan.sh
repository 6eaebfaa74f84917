#!/usr/bin/env bash
# Builds the tests that run the engine and the host library on several threads at once
# with ThreadSanitizer,
# and runs them: only those targets and the libraries they link (no Qt), so CI time
# grows little. A data race fails the run.
#   BUILD_DIR  build folder (default build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build-tsan}
targets=(concurrency_test hostlib_threads_test assembly_test)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELDRA_TSAN=ON \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  -DMELDRA_WITH_QT=OFF -DMELDRA_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
for t in "${targets[@]}"; do
  "$build/bin/$t"
done
