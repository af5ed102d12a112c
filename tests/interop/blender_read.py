"""Blender's reading of an FBX or GLB file, dumped as JSON: FBX or GLB in, JSON out.

    blender -b --factory-startup --python blender_read.py -- IN.fbx|IN.glb OUT.json [IN2 OUT2.json ...]

One Blender run can read several files (Blender starts slowly). Each file is imported into an empty
scene, and every number is dumped in the file's own space: the FBX importer runs with its axis
conversion off and its unit scale undone; the glTF importer always turns glTF's Y-up into Blender's
Z-up (x, y, z -> x, -z, y) and has no unit scale (glTF is in metres), so its numbers are turned back.
The glTF importer's bones keep their heads but point as the importer chooses (bone_heuristic), and
it flips texture V to Blender's bottom-left origin, as FBX files have it. The JSON holds:

  reader, format, uv_origin   "blender", "fbx" or "glb", "bottom-left"

  messages   lines the importer printed (warnings and errors included) and the operator's result
  meshes     per mesh object: name, parent, matrix_world, vertices (object space), polygons (vertex
             indices), loops (the vertex of each polygon corner), uv_sets (name -> one [u, v] per loop),
             loop_normals, materials (slot names), vertex_groups (group name -> [[vertex, weight], ...])
  armatures  per armature object: name, matrix_world, bones (name, parent, matrix_local = rest matrix
             in armature space, pose_matrix = posed matrix in armature space, head, tail)
  materials  name, principled inputs (Base Color, Specular, Roughness, Alpha, Emission, Metallic:
             the input's value, or the factor a multiply node applies to the texture that feeds it)
             and images (input socket -> image file path, or name for a packed image) found by
             walking the node links back from the shader
  images     name, filepath as stored ("" for an image packed in a GLB), and for a packed image its
             mime_type, bytes and size (width, height)

Matrices are lists of 4 rows of 4 (Blender's row-major view of its column-vector matrices).
"""

import contextlib
import io
import json
import sys
import warnings

import bpy
from mathutils import Matrix

# glTF's Y-up space from Blender's: (x, y, z) -> (x, z, -y), the inverse of the glTF importer's turn.
FROM_GLTF = Matrix(((1, 0, 0, 0), (0, 0, 1, 0), (0, -1, 0, 0), (0, 0, 0, 1)))


def matrix(m):
    return [list(row) for row in m]


def vector(v):
    return list(v)


class Space:
    """Turns Blender's numbers back into the file's space: an object's matrix S M S^-1, a point or a
    direction S v, a bone's armature-space frame S M (S: identity for FBX, FROM_GLTF for glTF)."""

    def __init__(self, s):
        self.s = s
        self.rot = s.to_3x3()

    def object_matrix(self, m):
        return matrix(self.s @ m @ self.s.inverted())

    def frame(self, m):
        return matrix(self.s @ m)

    def point(self, v):
        return vector(self.rot @ v)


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
            paths.append(node.image.filepath or node.image.name)  # a packed image by its name
        for inp in node.inputs:
            paths.extend(linked_images(inp, seen))
    return paths


def constant_input(socket):
    """A shader input's constant: its own value when nothing feeds it; when a multiply feeds it (the
    glTF importer multiplies a texture by the material's factor), the multiply's unlinked operand."""
    value = socket.default_value
    if socket.links:
        node = socket.links[0].from_node
        if getattr(node, "blend_type", None) == 'MULTIPLY' or getattr(node, "operation", None) == 'MULTIPLY':
            operands = [i for i in node.inputs if i.enabled and i.name not in ("Factor", "Fac")]
            fixed = [i for i in operands if not i.links]
            if len(fixed) == 1 and len(operands) == 2:
                value = fixed[0].default_value
    try:
        return list(value)
    except TypeError:
        return float(value)


def dump_material(mat):
    out = {"name": mat.name, "principled": {}, "images": {}}
    if not mat.use_nodes or not mat.node_tree:
        return out
    for node in mat.node_tree.nodes:
        if node.type != 'BSDF_PRINCIPLED':
            continue
        for name in ("Base Color", "Specular", "Roughness", "Alpha", "Emission", "Metallic"):
            if name in node.inputs:
                out["principled"][name] = constant_input(node.inputs[name])
        for inp in node.inputs:
            paths = linked_images(inp)
            if paths:
                out["images"][inp.name] = paths
    return out


def dump_mesh(obj, space):
    mesh = obj.data
    try:
        mesh.calc_normals_split()
        loop_normals = [space.point(l.normal) for l in mesh.loops]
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
        "matrix_world": space.object_matrix(obj.matrix_world),
        "vertices": [space.point(v.co) for v in mesh.vertices],
        "polygons": [list(p.vertices) for p in mesh.polygons],
        "loops": [l.vertex_index for l in mesh.loops],
        "uv_sets": {uv.name: [vector(d.uv) for d in uv.data] for uv in mesh.uv_layers},
        "loop_normals": loop_normals,
        "materials": [s.material.name if s.material else None for s in obj.material_slots],
        "vertex_groups": weights,
        "modifiers": [[m.type, getattr(m, "object", None) and m.object.name] for m in obj.modifiers],
    }


def dump_armature(obj, space):
    bones = []
    for b in obj.data.bones:
        pb = obj.pose.bones[b.name]
        bones.append({
            "name": b.name,
            "parent": b.parent.name if b.parent else None,
            "matrix_local": space.frame(b.matrix_local),
            "pose_matrix": space.frame(pb.matrix),
            "head": space.point(b.head_local),
            "tail": space.point(b.tail_local),
        })
    return {"name": obj.name, "matrix_world": space.object_matrix(obj.matrix_world), "bones": bones}


def dump_image(image):
    out = {"name": image.name, "filepath": image.filepath}
    if image.packed_file:
        out["bytes"] = image.packed_file.size
        out["mime_type"] = "image/" + image.file_format.lower()
        out["size"] = list(image.size)
    return out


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


def import_fbx(path):
    # The importer scales by UnitScaleFactor / 100 (centimetres to metres); undo it.
    scale = 100.0 / unit_scale_of(path)
    return bpy.ops.import_scene.fbx(
        filepath=path,
        use_manual_orientation=True, axis_forward='Y', axis_up='Z',
        global_scale=scale, use_image_search=False)


def import_gltf(path):
    # Blender 3.4's glTF add-on still uses numpy.bool, which numpy 1.24 took away (asking for it
    # warns first).
    import numpy
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if not hasattr(numpy, "bool"):
            numpy.bool = bool
    return bpy.ops.import_scene.gltf(filepath=path)


def read(path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    gltf = path.lower().endswith((".glb", ".gltf"))
    space = Space(FROM_GLTF if gltf else Matrix.Identity(4))
    captured = io.StringIO()
    with contextlib.redirect_stdout(captured), contextlib.redirect_stderr(captured):
        try:
            result = sorted(import_gltf(path) if gltf else import_fbx(path))
        except Exception as e:  # noqa: BLE001 - the importer's failure is part of the dump
            print("ERROR: import raised %s: %s" % (type(e).__name__, e))
            result = ["EXCEPTION"]
    bpy.context.view_layer.update()
    return {
        "file": path,
        "reader": "blender",
        "format": "glb" if gltf else "fbx",
        "uv_origin": "bottom-left",
        "result": result,
        "messages": [line for line in captured.getvalue().splitlines() if line.strip()],
        "meshes": [dump_mesh(o, space) for o in bpy.data.objects if o.type == 'MESH'],
        "armatures": [dump_armature(o, space) for o in bpy.data.objects if o.type == 'ARMATURE'],
        "materials": [dump_material(m) for m in bpy.data.materials],
        "images": [dump_image(i) for i in bpy.data.images],
        "empties": [o.name for o in bpy.data.objects if o.type == 'EMPTY'],
    }


def main():
    args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if not args or len(args) % 2:
        print("usage: blender -b --factory-startup --python blender_read.py -- IN.fbx|IN.glb OUT.json ...")
        sys.exit(2)
    for path, out in zip(args[0::2], args[1::2]):
        with open(out, "w") as f:
            json.dump(read(path), f, indent=1)


main()
