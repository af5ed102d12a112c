#!/usr/bin/env bash
# Builds tmckit and runs every test. Used by CI as it stands.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
wine_args=(-DTMCKIT_WINE_EXE=)
if [ "${TMCKIT_NO_WINE:-0}" != 1 ]; then
  # The Windows package from a Release cross build (scripts/package-windows.sh): its tmckit.exe is
  # compared with the host build under Wine, and the zip is unpacked and run there (ctest label "wine").
  winbuild=${WIN_BUILD_DIR:-$build-win}
  package=$(PACKAGE_BUILD_DIR="$winbuild" bash scripts/package-windows.sh)
  wine_args=(-DTMCKIT_WINE_EXE="$(cd "$winbuild" && pwd)/tmckit.exe" -DTMCKIT_WINE_PACKAGE="$package")
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${wine_args[@]}"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
# Once more under AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for a minute.
bash scripts/sanitize.sh
bash scripts/fuzz.sh
