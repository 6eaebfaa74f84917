#!/usr/bin/env bash
# Installs what the build needs, builds the command line and joins the bundled demo pair
# (examples/pedestal.obj and examples/column.obj) into joined.obj in the current folder.
#   BUILD_DIR  build folder (default build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target meldrakit
"$build/bin/meldrakit" demo "$@"
