#!/usr/bin/env bash
# Builds the Windows release package: a Release cross build of tmckit.exe with MinGW-w64, then
# cpack in its build folder, which writes tmckit-<version>-win64.zip there (the stripped
# tmckit.exe, README.md and LICENSE in a folder of the same name). Prints the zip's path on
# standard output, and the build's progress on standard error.
#
#   PACKAGE_BUILD_DIR   the build folder (default build-win-release)
#   further arguments   go to cmake's configure step (-D...)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PACKAGE_BUILD_DIR:-build-win-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DTMCKIT_TESTS=OFF "$@" >&2
cmake --build "$build" >&2
build=$(cd "$build" && pwd)
(cd "$build" && cpack -G ZIP) >&2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip="$build/tmckit-$version-win64.zip"
[ -f "$zip" ] || { echo "package-windows: $zip was not made" >&2; exit 1; }
echo "$zip"
