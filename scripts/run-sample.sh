#!/usr/bin/env bash
# Builds tmckit and runs it on the bundled sample model.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target tmckit make_sample
out=${SAMPLE_DIR:-sample-out}
rm -rf "$out" && mkdir -p "$out"
"$build/make_sample" "$out"
cd "$out"
../"$build"/tmckit tmcunpack sample.tmc 0
../"$build"/tmckit tmcrepack
echo "Sections written to $out/_unpack/, rebuilt model: $out/_repack.tmc"
