#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: when everything is there it only checks and returns.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libtinyobjloader-dev libpolyclipping-dev libassimp-dev libglu1-mesa-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 xvfb xauth fonts-noto-cjk fonts-liberation imagemagick
  openbox x11-utils xdotool wmctrl
  dpkg-dev file
  python3-dev pybind11-dev python3-numpy python3-distributed python3-pytest
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Khronos glTF validator (a Node.js package) for the test of the glTF files we write.
# Optional: without Node.js or the npm registry that test is skipped.
validator=${MELDRA_GLTF_VALIDATOR:-$HOME/.cache/meldrakit/gltf-validator}
if [ ! -f "$validator/node_modules/gltf-validator/index.js" ]; then
  if command -v npm >/dev/null 2>&1; then
    mkdir -p "$validator"
    npm install --silent --no-audit --no-fund --prefix "$validator" gltf-validator@2.0.0-dev.3.10 >/dev/null 2>&1 ||
      echo "setup: the glTF validator could not be installed; its test will be skipped" >&2
  else
    echo "setup: npm is missing, so the glTF validator's test will be skipped" >&2
  fi
fi
