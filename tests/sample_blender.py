# Imports the sample's GLB and FBX into Blender and prints, per file, the extent of its meshes in
# Blender's world (Z up): "EXTENT <file> <dx> <dy> <dz> <low z>".
# Usage: blender -b --factory-startup --python sample_blender.py -- <glb> <fbx>
import sys

import bpy
import mathutils
import numpy as np

if not hasattr(np, "bool"):  # Blender 3.4's glTF importer still names it
    np.bool = bool

for path in sys.argv[sys.argv.index("--") + 1:]:
    bpy.ops.wm.read_factory_settings(use_empty=True)
    if path.endswith(".glb"):
        bpy.ops.import_scene.gltf(filepath=path)
    else:
        bpy.ops.import_scene.fbx(filepath=path)
    low = mathutils.Vector((1e9, 1e9, 1e9))
    high = -low
    for ob in bpy.context.scene.objects:
        if ob.type != 'MESH':
            continue
        for v in ob.data.vertices:
            w = ob.matrix_world @ v.co
            low = mathutils.Vector(map(min, low, w))
            high = mathutils.Vector(map(max, high, w))
    d = high - low
    print("EXTENT %s %g %g %g %g" % (path, d.x, d.y, d.z, low.z))
