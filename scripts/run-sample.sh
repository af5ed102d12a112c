#!/usr/bin/env bash
# Builds tmckit and runs it on the bundled sample model.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target tmckit make_sample
tool=$(cd "$build" && pwd)/tmckit
out=${SAMPLE_DIR:-sample-out}
rm -rf "$out" && mkdir -p "$out"
"$build/tests/make_sample" "$out"
cd "$out"
"$tool" tmcunpack sample.tmc 0
"$tool" tmcrepack
echo "Sections written to $out/_unpack/, rebuilt model: $out/_repack.tmc"
