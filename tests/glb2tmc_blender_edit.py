# Edits a GLB in Blender the way a modder would, for tests/glb2tmc_blender_test.cpp:
#   blender -b --factory-startup --python glb2tmc_blender_edit.py -- IN.glb OUT.glb [EDIT]
# imports IN.glb with the glTF importer's defaults, edits it and exports OUT.glb with the
# exporter's default options. EDIT "sample" (the default, for the bundled sample): moves four
# vertices and deletes two faces of body_00_00, subdivides a face of arms_01_00, weights a vertex
# of arms_01_01 fully to the bone "head", leaves body_00_01 alone. "box": moves four vertices and
# deletes two faces of body_00_00 only. "paint": the red of image tex-00 inverted (1 - r) and the
# image packed. "none": no edit at all.
import sys

import numpy
numpy.bool = bool  # Debian's Blender 3.4 glTF add-on still uses the alias numpy 1.24 removed

import bmesh
import bpy

argv = sys.argv[sys.argv.index('--') + 1:]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=argv[0])


def edit(name, change):
    mesh = bpy.data.objects[name].data
    bm = bmesh.new()
    bm.from_mesh(mesh)
    bm.verts.ensure_lookup_table()
    bm.faces.ensure_lookup_table()
    change(bm)
    bm.to_mesh(mesh)
    bm.free()
    mesh.update()


def move_and_delete(bm):
    for v in bm.verts[0:4]:
        v.co.x += 0.125
    bmesh.ops.delete(bm, geom=[bm.faces[-1], bm.faces[-2]], context='FACES_ONLY')


def subdivide(bm):
    bmesh.ops.subdivide_edges(bm, edges=list(bm.faces[0].edges), cuts=1, use_grid_fill=True)


mode = argv[2] if len(argv) > 2 else 'sample'
if mode in ('sample', 'box'):
    edit('body_00_00', move_and_delete)
if mode == 'sample':
    edit('arms_01_00', subdivide)
    arms = bpy.data.objects['arms_01_01']
    for group in arms.vertex_groups:
        group.remove([0])
    arms.vertex_groups['head'].add([0], 1.0, 'REPLACE')

if mode == 'paint':
    image = bpy.data.images['tex-00']
    pixels = list(image.pixels)
    pixels[0::4] = [1.0 - r for r in pixels[0::4]]
    image.pixels = pixels
    image.pack()

bpy.ops.export_scene.gltf(filepath=argv[1], export_format='GLB')
