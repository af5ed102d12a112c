#!/usr/bin/env bash
# Builds tmckit and converts the bundled sample model (a small textured character made by the
# fixture builder: five bones, two objects' subsets, four DDS textures, Y up) to FBX and GLB.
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
# Every switch on: skeleton and skin, V flipped, textures referenced as dds/sample/..., lists.
"$tool" tmc2fbx sample.tmc 0
"$tool" tmc2glb sample.tmc 0
echo "FBX written to $out/sample.tmc.fbx; its textures are in $out/dds/sample/ (referenced as dds/sample/*.dds);"
echo "GLB written to $out/sample.tmc.glb, its textures inside as PNG images;"
echo "the model's sections are in $out/_unpack/. Open the FBX in Blender (File > Import > FBX), the GLB in"
echo "Blender (File > Import > glTF 2.0) or any glTF viewer."
