#!/usr/bin/env bash
# Installs what tmckit needs to build and test on Debian 12. Safe to run again.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libglm-dev googletest libgtest-dev libbenchmark-dev nlohmann-json3-dev libdeflate-dev
  libtinygltf-dev libstb-dev strace
  libassimp-dev assimp-utils blender python3 python3-numpy imagemagick python3-pil
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
  clang-14 libclang-rt-14-dev libfuzzer-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm run the Khronos glTF validator and three.js's loaders in the tests. Debian 12 has neither out of the
# box; a machine whose node comes from elsewhere (with its own npm) keeps it.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -ne 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# The validator itself (npm gltf-validator), at the version tests/gltf/package-lock.json pins.
gltf_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/gltf"
if [ ! -d "$gltf_tests/node_modules/gltf-validator" ]; then
  (cd "$gltf_tests" && npm ci --no-audit --no-fund)
fi
# three.js for the interop tests' readers (npm three), at the version tests/interop/js/package-lock.json pins.
interop_js="$(cd "$(dirname "$0")/.." && pwd)/tests/interop/js"
if [ ! -d "$interop_js/node_modules" ]; then
  npm ci --prefix "$interop_js" --no-audit --no-fund
fi
