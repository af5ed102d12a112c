"""Compares an importer's reading of an FBX or GLB file with what was built.

    python3 compare_scene.py EXPECTED.json READ.json [--log CONSOLE.txt] [--tolerance 1e-5]

READ.json is the dump of blender_read.py (Blender's FBX and glTF importers) or of js/three_read.mjs
(three.js's FBXLoader and GLTFLoader); its "reader" and "format" say which, and what differs between
them is handled here:

  UV sets        by name where the reader keeps the file's set names (Blender's FBX importer); by
                 order elsewhere (three.js, glTF), the sets wanted taken in the converter's set order
                 DiffuseUV, NomalUV, DiffuseUV2, NomalUV2
  UV origin      a dump with uv_origin "top-left" (three.js's glTF coordinates, kept as stored) is
                 compared with 1 - v of the bottom-left coordinates wanted
  vertices       a dump with vertices_per_corner (three.js's FBX geometry) has one vertex per triangle
                 corner, compared with the control point of that corner
  bones          Blender: its rest matrices (bind matrices without scale, see blender_rest_matrices);
                 three.js: each bone's world matrix and its skin's bind matrix, scale included; glTF
                 in Blender: the bone heads (the importer picks bone orientations of its own)
  materials      FBX: Phong colours as stored, alpha 1 - transparency; three.js keeps no ambient map
                 (it says so). GLB: metallic-roughness (base colour, alpha 1 - transparency,
                 metallic 0, roughness sqrt(2 / (shininess + 2))), the diffuse and normal-map textures
                 as embedded PNG images of the DDS file's size

EXPECTED.json describes the scene as built (every key optional, so a caller can check a part):

  meshes     [{name, points: [[x,y,z]], triangles: [[a,b,c]], normals: [[x,y,z]] (per control point;
               checked within 1e-3: Blender packs custom normals),
               uv_sets: {name: [[u,v]] per control point}, material: name,
               weights: {bone: [[control point, weight]]}}]
  bones      [{name, parent (null for a root), bind: 16 numbers, column-major global matrix}]
  materials  [{name, diffuse, emissive: [r,g,b], transparency, shininess,
               textures: {"DiffuseColor"|"NormalMap"|"SpecularColor"|"AmbientColor"|...: file name}}]

Exits 1 and lists every difference when anything differs, when the import did not finish, or when
the importer (or Blender's console, with --log) printed a warning or error other than the known ones
below that concern Blender's feature set rather than the file.
"""

import argparse
import json
import math
import os
import re
import sys

# Blender's principled shader and three.js's Phong material have no ambient input; the importers say
# so for every ambient texture.
KNOWN_MESSAGES = [
    re.compile(r"^FBX version: \d+$"),
    re.compile(r"^WARNING: material link b'AmbientColor' ignored$"),
    re.compile(r"^WARNING: THREE\.FBXLoader: AmbientColor map is not supported in three\.js, skipping texture\.$"),
]

# The converter's texture coordinate sets, in the order it writes them.
UV_SET_ORDER = ["DiffuseUV", "NomalUV", "DiffuseUV2", "NomalUV2"]

NORMAL_TOLERANCE = 1e-3

# Channels of a material as each reader links them (None: the reader keeps no such link).
CHANNEL_INPUTS = {
    ("blender", "fbx"): {"DiffuseColor": "Base Color", "NormalMap": "Normal", "SpecularColor": "Specular",
                         "EmissiveColor": "Emission", "TransparencyFactor": "Alpha",
                         "ShininessExponent": "Roughness"},
    ("three.js", "fbx"): {"DiffuseColor": "map", "NormalMap": "normalMap", "SpecularColor": "specularMap",
                          "EmissiveColor": "emissiveMap", "TransparencyFactor": "alphaMap", "AmbientColor": None},
    # The GLB keeps the specular and ambient textures in the material's extras only.
    ("blender", "glb"): {"DiffuseColor": "Base Color", "NormalMap": "Normal", "SpecularColor": None,
                         "AmbientColor": None},
    ("three.js", "glb"): {"DiffuseColor": "map", "NormalMap": "normalMap", "SpecularColor": None,
                          "AmbientColor": None},
}


class Checker:
    def __init__(self, tolerance):
        self.tolerance = tolerance
        self.failures = []

    def fail(self, what):
        self.failures.append(what)

    def near(self, what, got, want):
        if isinstance(want, (list, tuple)):
            if not isinstance(got, (list, tuple)) or len(got) < len(want):
                self.fail("%s: got %r, want %r" % (what, got, want))
                return False
            return all(self.near("%s[%d]" % (what, i), g, w) for i, (g, w) in enumerate(zip(got, want)))
        if got is None or not math.isfinite(got) or abs(got - want) > self.tolerance:
            self.fail("%s: got %r, want %r" % (what, got, want))
            return False
        return True

    def equal(self, what, got, want):
        if got != want:
            self.fail("%s: got %r, want %r" % (what, got, want))
            return False
        return True


# 4x4 matrices as lists of rows.
def from_columns(values):
    return [[values[c * 4 + r] for c in range(4)] for r in range(4)]


def mul(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]


def inverse(m):
    # Gauss-Jordan on an augmented copy.
    a = [row[:] + [1.0 if i == j else 0.0 for j in range(4)] for i, row in enumerate(m)]
    for col in range(4):
        pivot = max(range(col, 4), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        p = a[col][col]
        a[col] = [v / p for v in a[col]]
        for r in range(4):
            if r != col:
                f = a[r][col]
                a[r] = [v - f * w for v, w in zip(a[r], a[col])]
    return [row[4:] for row in a]


def normalized(m):
    """The matrix with its 3x3 columns scaled to length 1 (Blender's Matrix.normalized)."""
    out = [row[:] for row in m]
    for c in range(3):
        length = math.sqrt(sum(m[r][c] ** 2 for r in range(3)))
        for r in range(3):
            out[r][c] = m[r][c] / length if length else m[r][c]
    return out


def blender_rest_matrices(bones):
    """The rest matrices Blender's importer makes from bind matrices: each bone's bind matrix relative to
    its parent's, with the scale taken out, chained from the root (bone rest matrices hold no scale)."""
    by_name = {b["name"]: b for b in bones}
    rest = {}

    def rest_of(name):
        if name in rest:
            return rest[name]
        b = by_name[name]
        bind = from_columns(b["bind"])
        parent = b.get("parent")
        if parent and parent in by_name:
            local = mul(inverse(from_columns(by_name[parent]["bind"])), bind)
            rest[name] = mul(rest_of(parent), normalized(local))
        else:
            rest[name] = normalized(bind)
        return rest[name]

    for b in bones:
        rest_of(b["name"])
    return rest


def check_messages(c, got, log_path):
    lines = list(got.get("messages", []))
    if log_path:
        with open(log_path, errors="replace") as f:
            lines += [l.rstrip("\n") for l in f]
    for line in lines:
        if any(p.match(line.strip()) for p in KNOWN_MESSAGES):
            continue
        if re.search(r"warn|error|fail|exception|traceback", line, re.IGNORECASE):
            c.fail("importer message: %s" % line.strip())


def uv_pairs(c, name, want_sets, got_sets, by_name):
    """(wanted set name, read set name) pairs: by name, or by order for readers without set names."""
    if by_name:
        pairs = []
        for set_name in want_sets:
            if set_name not in got_sets:
                c.fail("mesh %s: no UV set %s (have %s)" % (name, set_name, sorted(got_sets)))
            else:
                pairs.append((set_name, set_name))
        return pairs
    order = {n: i for i, n in enumerate(UV_SET_ORDER)}
    wanted = sorted(want_sets, key=lambda n: (order.get(n, len(order)), n))
    got = list(got_sets)  # in the reader's order
    c.equal("mesh %s UV set count (%s)" % (name, ", ".join(wanted)), len(got), len(wanted))
    return list(zip(wanted, got))


def check_meshes(c, want, got):
    meshes = {m["mesh"]: m for m in got.get("meshes", [])}
    meshes.update({m["name"]: m for m in got.get("meshes", [])})
    by_name = got.get("reader", "blender") == "blender" and got.get("format", "fbx") == "fbx"
    top_left = got.get("uv_origin") == "top-left"
    for wm in want.get("meshes", []):
        name = wm["name"]
        gm = meshes.get(name)
        if gm is None:
            c.fail("mesh %s: not imported (have %s)" % (name, sorted(meshes)))
            continue
        # The control point each vertex read stands for.
        if gm.get("vertices_per_corner") and "triangles" in wm:
            point_of = [p for t in wm["triangles"] for p in t]
        else:
            point_of = list(range(len(gm["vertices"])))
        if "points" in wm:
            count = len(point_of) if gm.get("vertices_per_corner") else len(wm["points"])
            if c.equal("mesh %s vertex count" % name, len(gm["vertices"]), count):
                for i, g in enumerate(gm["vertices"]):
                    c.near("mesh %s vertex %d" % (name, i), g, wm["points"][point_of[i]])
        if "triangles" in wm:
            if len(point_of) == len(gm["vertices"]):
                polygons = [[point_of[v] for v in p] for p in gm["polygons"]]
            else:
                polygons = gm["polygons"]
            c.equal("mesh %s polygons" % name, polygons, [list(t) for t in wm["triangles"]])
        if len(point_of) != len(gm["vertices"]):
            continue  # the vertices could not be matched: what follows would only repeat it
        loops = [point_of[v] for v in gm.get("loops", [])]
        if "normals" in wm and gm.get("loop_normals"):
            # Blender keeps custom normals packed in 16-bit angles: about 1e-4 is all it can hold.
            saved, c.tolerance = c.tolerance, max(c.tolerance, NORMAL_TOLERANCE)
            for k, v in enumerate(loops):
                c.near("mesh %s normal of loop %d" % (name, k), gm["loop_normals"][k], wm["normals"][v])
            c.tolerance = saved
        for set_name, got_name in uv_pairs(c, name, wm.get("uv_sets", {}), gm["uv_sets"], by_name):
            values, guv = wm["uv_sets"][set_name], gm["uv_sets"][got_name]
            if not c.equal("mesh %s UV %s (read as %s) loop count" % (name, set_name, got_name), len(guv), len(loops)):
                continue
            for k, v in enumerate(loops):
                u, w = values[v]
                c.near("mesh %s UV %s (read as %s) loop %d" % (name, set_name, got_name, k), guv[k],
                       [u, 1.0 - w] if top_left else [u, w])
        if "material" in wm:
            c.equal("mesh %s materials" % name, gm["materials"], [wm["material"]])
        gw_all = {}
        for bone, pairs in gm["vertex_groups"].items():
            per_point = gw_all.setdefault(bone, {})
            for v, w in pairs:
                p = point_of[v]
                if p in per_point and abs(per_point[p] - w) > c.tolerance:
                    c.fail("mesh %s bone %s: point %d has weights %r and %r" % (name, bone, p, per_point[p], w))
                per_point[p] = w
        for bone, pairs in wm.get("weights", {}).items():
            gw = gw_all.get(bone, {})
            ww = {int(v): w for v, w in pairs}
            if c.equal("mesh %s bone %s weighted vertices" % (name, bone), sorted(gw), sorted(ww)):
                for v in sorted(ww):
                    c.near("mesh %s bone %s weight of %d" % (name, bone, v), gw[v], ww[v])
        extra = set(gw_all) - set(wm.get("weights", {}))
        if "weights" in wm and any(gw_all[g] for g in extra):
            c.fail("mesh %s: weights for bones not built: %s" % (name, sorted(extra)))


def check_bones(c, want, got):
    bones = want.get("bones", [])
    if not bones:
        return
    got_bones = {}
    world = {}
    for arm in got.get("armatures", []):
        for b in arm["bones"]:
            got_bones[b["name"]] = b
            world[b["name"]] = arm["matrix_world"]
    reader, fmt = got.get("reader", "blender"), got.get("format", "fbx")
    rest = blender_rest_matrices(bones)
    for wb in bones:
        name = wb["name"]
        gb = got_bones.get(name)
        if gb is None:
            c.fail("bone %s: not imported (have %s)" % (name, sorted(got_bones)))
            continue
        c.equal("bone %s parent" % name, gb["parent"], wb.get("parent"))
        m = mul(world[name], gb["matrix_local"])
        bind = from_columns(wb["bind"])
        if reader == "blender" and fmt == "glb":
            # Blender's glTF importer turns bones to point along their chains: only the head is the file's.
            c.near("bone %s head" % name, [m[r][3] for r in range(3)], [bind[r][3] for r in range(3)])
            continue
        want_rest = rest[name] if reader == "blender" else bind
        for r in range(4):
            c.near("bone %s rest matrix row %d" % (name, r), m[r], want_rest[r])
        for k, got_bind in enumerate(gb.get("binds", [])):
            for r in range(4):
                c.near("bone %s bind matrix %d row %d" % (name, k, r), got_bind[r], bind[r])


def dds_size(path):
    """Width and height from a DDS file's header, or None."""
    try:
        with open(path, "rb") as f:
            head = f.read(20)
    except OSError:
        return None
    if len(head) < 20 or head[:4] != b"DDS ":
        return None
    return [int.from_bytes(head[16:20], "little"), int.from_bytes(head[12:16], "little")]


def check_materials(c, want, got, base_dir):
    mats = {m["name"]: m for m in got.get("materials", [])}
    images = got.get("images", [])
    reader, fmt = got.get("reader", "blender"), got.get("format", "fbx")
    inputs = CHANNEL_INPUTS[(reader, fmt)]

    def same_file(path, name):
        path = os.path.normpath(path.replace("\\", "/"))
        return path == os.path.normpath(os.path.join(base_dir, name)) or path == os.path.normpath(name)

    def image_of(ref):
        # Blender links images by file path (FBX) or image name (glTF); three.js's GLB images by index.
        if isinstance(ref, int):
            return images[ref] if 0 <= ref < len(images) else None
        return next((i for i in images if ref in (i.get("filepath"), i.get("name"))), None)

    for wm in want.get("materials", []):
        name = wm["name"]
        gm = mats.get(name)
        if gm is None:
            c.fail("material %s: not imported (have %s)" % (name, sorted(mats)))
            continue
        p = gm["principled"]
        if "diffuse" in wm:
            c.near("material %s base colour" % name, p.get("Base Color"), wm["diffuse"])
        if "emissive" in wm:
            c.near("material %s emission" % name, p.get("Emission"), wm["emissive"])
        if "transparency" in wm:
            c.near("material %s alpha" % name, p.get("Alpha"), 1.0 - wm["transparency"])
        if "shininess" in wm:
            s = wm["shininess"]
            if fmt == "glb":
                c.near("material %s roughness" % name, p.get("Roughness"), math.sqrt(2.0 / (max(s, 0.0) + 2.0)))
                c.near("material %s metallic" % name, p.get("Metallic"), 0.0)
            elif reader == "three.js":
                c.near("material %s shininess" % name, p.get("Shininess"), s)
            else:
                # Blender's importer turns the "Shininess" exponent into roughness 1 - sqrt(s) / 10.
                rough = min(1.0, max(0.0, 1.0 - math.sqrt(max(s, 0.0)) / 10.0))
                c.near("material %s roughness" % name, p.get("Roughness"), rough)
        if "specular" in wm and reader == "three.js" and fmt == "fbx":
            c.near("material %s specular colour" % name, p.get("Specular"), wm["specular"])
        for channel, file_name in wm.get("textures", {}).items():
            socket = inputs.get(channel)
            if fmt == "fbx" and reader == "blender" and not any(same_file(i["filepath"], file_name) for i in images):
                c.fail("material %s %s: no image %s (have %s)" % (name, channel, file_name,
                                                                 [i["filepath"] for i in images]))
            if socket is None:
                continue  # the reader keeps no link for it (Blender's ambient: the image's presence shows)
            linked = gm["images"].get(socket, [])
            if fmt == "fbx":
                if not any(same_file(i, file_name) for i in linked):
                    c.fail("material %s %s: input %s has %s, want %s" % (name, channel, socket, linked, file_name))
                continue
            # An embedded image: a PNG of the DDS file's size.
            size = dds_size(file_name if os.path.isabs(file_name) else os.path.join(base_dir, file_name))
            found = [image_of(i) for i in linked]
            if not any(i and i.get("mime_type") == "image/png" and i.get("size") == size for i in found):
                c.fail("material %s %s: input %s has %s, want a PNG image of %s pixels (from %s)" % (
                    name, channel, socket, found, size, file_name))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("expected")
    ap.add_argument("read", help="the reader's dump (blender_read.py, js/three_read.mjs)")
    ap.add_argument("--log", help="the reader's console output, scanned for warnings and errors")
    ap.add_argument("--tolerance", type=float, default=1e-5)
    args = ap.parse_args()
    with open(args.expected) as f:
        want = json.load(f)
    with open(args.read) as f:
        got = json.load(f)
    c = Checker(args.tolerance)
    c.equal("import result", got.get("result"), ["FINISHED"])
    check_messages(c, got, args.log)
    check_meshes(c, want, got)
    check_bones(c, want, got)
    check_materials(c, want, got, os.path.dirname(os.path.abspath(got.get("file", args.read))))
    reader = "%s (%s)" % (got.get("reader", "blender"), got.get("format", "fbx"))
    if c.failures:
        print("%d difference(s) between %s and the reading of %s:" % (len(c.failures), args.expected, reader))
        for f in c.failures[:200]:
            print("  " + f)
        return 1
    print("%s read %s as built (%d meshes, %d bones, %d materials)" % (
        reader, got.get("file"), len(want.get("meshes", [])), len(want.get("bones", [])),
        len(want.get("materials", []))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
