# Imports and exports GLB files in Blender with no edit, for tests/glb2tmc_roundtrip_test.cpp:
#   blender -b --factory-startup --python glb2tmc_blender_noedit.py -- IN1.glb OUT1.glb [IN2.glb OUT2.glb ...]
# each with the glTF importer's and exporter's default options, in a fresh scene.
import sys

import numpy
numpy.bool = bool  # Debian's Blender 3.4 glTF add-on still uses the alias numpy 1.24 removed

import bpy

argv = sys.argv[sys.argv.index('--') + 1:]
for k in range(0, len(argv) - 1, 2):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.import_scene.gltf(filepath=argv[k])
    bpy.ops.export_scene.gltf(filepath=argv[k + 1], export_format='GLB')
