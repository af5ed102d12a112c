#!/usr/bin/env bash
# Writes the interop scene, has Blender read it (one headless run) and compares: run_blender_interop.sh
# MAKE_INTEROP_FBX WORKDIR. BLENDER and PYTHON name the programs (default: blender, python3).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
make_fbx=$1
work=$2
blender=${BLENDER:-blender}
python=${PYTHON:-python3}
rm -rf "$work" && mkdir -p "$work"
"$make_fbx" "$work/scene.fbx" "$work/expected.json"
"$blender" -b --factory-startup -noaudio --python "$here/blender_read.py" -- "$work/scene.fbx" "$work/blender.json" \
  >"$work/blender.log" 2>&1 || { cat "$work/blender.log"; exit 1; }
"$python" "$here/compare_scene.py" "$work/expected.json" "$work/blender.json" --log "$work/blender.log"
