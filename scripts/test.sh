#!/usr/bin/env bash
# Builds tmckit and runs every test. Used by CI as it stands.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
wine_args=(-DTMCKIT_WINE_EXE=)
if [ "${TMCKIT_NO_WINE:-0}" != 1 ]; then
  # Cross-built tmckit.exe, compared with the host build under Wine (ctest label "wine").
  winbuild=${WIN_BUILD_DIR:-$build-win}
  cmake -S . -B "$winbuild" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DTMCKIT_TESTS=OFF
  cmake --build "$winbuild"
  wine_args=(-DTMCKIT_WINE_EXE="$(cd "$winbuild" && pwd)/tmckit.exe")
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${wine_args[@]}"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
# Once more under AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for a minute.
bash scripts/sanitize.sh
bash scripts/fuzz.sh
