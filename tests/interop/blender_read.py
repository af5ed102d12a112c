"""Blender's reading of an FBX file, dumped as JSON: FBX in, JSON out.

    blender -b --factory-startup --python blender_read.py -- IN.fbx OUT.json [IN2.fbx OUT2.json ...]

One Blender run can read several files (Blender starts slowly). Each file is imported into an empty
scene with the axis conversion and unit scale switched off, so every number is in the file's own
space. The JSON holds:

  messages   lines the importer printed (warnings and errors included) and the operator's result
  meshes     per mesh object: name, parent, matrix_world, vertices (object space), polygons (vertex
             indices), loops (the vertex of each polygon corner), uv_sets (name -> one [u, v] per loop),
             loop_normals, materials (slot names), vertex_groups (group name -> [[vertex, weight], ...])
  armatures  per armature object: name, matrix_world, bones (name, parent, matrix_local = rest matrix
             in armature space, pose_matrix = posed matrix in armature space, head, tail)
  materials  name, principled inputs (base_color, specular, roughness, alpha, emission) and images
             (input socket -> image file path) found by walking the node links back from the shader
  images     name, filepath as stored

Matrices are lists of 4 rows of 4 (Blender's row-major view of its column-vector matrices).
"""

import contextlib
import io
import json
import sys

import bpy


def matrix(m):
    return [list(row) for row in m]


def vector(v):
    return list(v)


def linked_images(socket, seen=None):
    """Image file paths feeding a node socket, through any chain of nodes (normal map nodes, mixes)."""
    seen = seen or set()
    paths = []
    for link in socket.links:
        node = link.from_node
        if node in seen:
            continue
        seen.add(node)
        if node.type == 'TEX_IMAGE' and node.image:
            paths.append(node.image.filepath)
        for inp in node.inputs:
            paths.extend(linked_images(inp, seen))
    return paths


def dump_material(mat):
    out = {"name": mat.name, "principled": {}, "images": {}}
    if not mat.use_nodes or not mat.node_tree:
        return out
    for node in mat.node_tree.nodes:
        if node.type != 'BSDF_PRINCIPLED':
            continue
        for name in ("Base Color", "Specular", "Roughness", "Alpha", "Emission", "Metallic"):
            if name in node.inputs:
                value = node.inputs[name].default_value
                try:
                    value = list(value)
                except TypeError:
                    value = float(value)
                out["principled"][name] = value
        for inp in node.inputs:
            paths = linked_images(inp)
            if paths:
                out["images"][inp.name] = paths
    return out


def dump_mesh(obj):
    mesh = obj.data
    try:
        mesh.calc_normals_split()
        loop_normals = [vector(l.normal) for l in mesh.loops]
    except Exception:  # noqa: BLE001 - older or newer API
        loop_normals = []
    groups = {g.index: g.name for g in obj.vertex_groups}
    weights = {name: [] for name in groups.values()}
    for v in mesh.vertices:
        for g in v.groups:
            weights[groups[g.group]].append([v.index, g.weight])
    return {
        "name": obj.name,
        "mesh": mesh.name,
        "parent": obj.parent.name if obj.parent else None,
        "parent_type": obj.parent_type,
        "matrix_world": matrix(obj.matrix_world),
        "vertices": [vector(v.co) for v in mesh.vertices],
        "polygons": [list(p.vertices) for p in mesh.polygons],
        "loops": [l.vertex_index for l in mesh.loops],
        "uv_sets": {uv.name: [vector(d.uv) for d in uv.data] for uv in mesh.uv_layers},
        "loop_normals": loop_normals,
        "materials": [s.material.name if s.material else None for s in obj.material_slots],
        "vertex_groups": weights,
        "modifiers": [[m.type, getattr(m, "object", None) and m.object.name] for m in obj.modifiers],
    }


def dump_armature(obj):
    bones = []
    for b in obj.data.bones:
        pb = obj.pose.bones[b.name]
        bones.append({
            "name": b.name,
            "parent": b.parent.name if b.parent else None,
            "matrix_local": matrix(b.matrix_local),
            "pose_matrix": matrix(pb.matrix),
            "head": vector(b.head_local),
            "tail": vector(b.tail_local),
        })
    return {"name": obj.name, "matrix_world": matrix(obj.matrix_world), "bones": bones}


def unit_scale_of(path):
    """The file's UnitScaleFactor (centimetres per unit), read with the importer's own parser."""
    from io_scene_fbx import parse_fbx
    root, _version = parse_fbx.parse(path)
    for elem in root.elems:
        if elem.id != b'GlobalSettings':
            continue
        for sub in elem.elems:
            if sub.id != b'Properties70':
                continue
            for p in sub.elems:
                if p.props and p.props[0] == b'UnitScaleFactor':
                    return float(p.props[4])
    return 1.0


def read(path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    # The importer scales by UnitScaleFactor / 100 (centimetres to metres); undo it.
    scale = 100.0 / unit_scale_of(path)
    captured = io.StringIO()
    with contextlib.redirect_stdout(captured), contextlib.redirect_stderr(captured):
        try:
            result = bpy.ops.import_scene.fbx(
                filepath=path,
                use_manual_orientation=True, axis_forward='Y', axis_up='Z',
                global_scale=scale, use_image_search=False)
            result = sorted(result)
        except Exception as e:  # noqa: BLE001 - the importer's failure is part of the dump
            print("ERROR: import raised %s: %s" % (type(e).__name__, e))
            result = ["EXCEPTION"]
    bpy.context.view_layer.update()
    return {
        "file": path,
        "result": result,
        "messages": [line for line in captured.getvalue().splitlines() if line.strip()],
        "meshes": [dump_mesh(o) for o in bpy.data.objects if o.type == 'MESH'],
        "armatures": [dump_armature(o) for o in bpy.data.objects if o.type == 'ARMATURE'],
        "materials": [dump_material(m) for m in bpy.data.materials],
        "images": [{"name": i.name, "filepath": i.filepath} for i in bpy.data.images],
        "empties": [o.name for o in bpy.data.objects if o.type == 'EMPTY'],
    }


def main():
    args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if not args or len(args) % 2:
        print("usage: blender -b --factory-startup --python blender_read.py -- IN.fbx OUT.json ...")
        sys.exit(2)
    for fbx, out in zip(args[0::2], args[1::2]):
        with open(out, "w") as f:
            json.dump(read(fbx), f, indent=1)


main()
