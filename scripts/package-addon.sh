#!/usr/bin/env bash
# Packages the Blender add-on: writes io_scene_tmc-<version>.zip (the version from CMakeLists.txt's
# project VERSION) into the folder given (default: the working directory) and prints its path.
#   bash scripts/package-addon.sh [folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)
cmake -DOUTPUT_DIR="$out" -P "$here/cmake/package_addon.cmake" >/dev/null
version=$(sed -n 's/^project(tmckit VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
zip="$out/io_scene_tmc-$version.zip"
[ -f "$zip" ] || { echo "package-addon: $zip was not made" >&2; exit 1; }
echo "$zip"
