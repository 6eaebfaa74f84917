#!/usr/bin/env bash
# Installs what the build needs, builds the command line and joins the bundled demo pair
# (examples/pedestal.obj and examples/column.obj) into joined.obj in the current folder;
# with a display (and outside CI) it then opens the desktop host with the same pair.
#   BUILD_DIR  build folder (default build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target meldrakit
if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ]; then
  "$build/bin/meldrakit" demo "$@"
  echo "Opening the desktop host with the demo pair"
  cmake --build "$build" --target meldrakit-host MDR0030
  exec "$build/bin/meldrakit-host" "$root/examples/pedestal.obj" "$root/examples/column.obj"
fi
echo "No display: running meldrakit demo"
"$build/bin/meldrakit" demo "$@"
