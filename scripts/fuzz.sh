#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz and runs each on
# its committed corpus for a bounded time; fails on a crash or a failed check.
#   FUZZ_SECONDS  time per target (default 60)
#   BUILD_DIR     build folder (default build-fuzz)
# New inputs found go to a scratch corpus, not into the committed one; a crashing input
# is left as build-fuzz/crash-<target>-* to be kept under fuzz/regressions/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=${BUILD_DIR:-build-fuzz}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DMELDRA_FUZZ=ON -DMELDRA_WITH_QT=OFF -DMELDRA_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_obj fuzz_mtl fuzz_join fuzz_formats fuzz_gltf fuzz_ply
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
# Leaks inside the model-reading library are listed there, with the reason.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in obj mtl join formats gltf ply; do
  scratch="$build/fuzz-corpus/$target"
  mkdir -p "$scratch"
  # The scratch corpus first: libFuzzer writes new inputs there. Empty folders are not
  # kept by git, so only the committed ones that exist are read.
  corpora=("$scratch")
  for dir in "fuzz/corpus/$target" "fuzz/regressions/$target"; do
    [ -d "$dir" ] && corpora+=("$dir")
  done
  echo "== fuzz_$target for ${seconds}s"
  # -rss_limit_mb: the host library must not balloon on any input. The model-reading
  # library runs in a child process of the reader under test, which turns its crashes
  # and runaway allocations into errors; its targets run in fork mode so that an input
  # the library is slow on is listed rather than taken for a hang of ours, while crashes
  # and failed checks still fail the run. That child is a copy of the fuzzer, so a
  # library crash inside it may leave a crash-* file behind without failing the run.
  extra=()
  case "$target" in formats | gltf | ply) extra=(-fork=1 -ignore_ooms=1) ;; esac
  if ! "$build/bin/fuzz_$target" "${extra[@]}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$build/crash-$target-" \
       "${corpora[@]}" 2>"$build/fuzz_$target.log"; then
    status=1
    tail -n 60 "$build/fuzz_$target.log"
    echo "fuzz_$target failed; the input is in $build/crash-$target-*"
  else
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^stat::new_units_added" "$build/fuzz_$target.log" || true
    for oom in "$build"/crash-"$target"-oom-*; do
      [ -e "$oom" ] && echo "out of memory inside the model-reading library (not a failure): $oom"
    done
  fi
done
exit $status
