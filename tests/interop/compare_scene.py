"""Compares Blender's reading of an FBX file (blender_read.py's JSON) with what was built.

    python3 compare_scene.py EXPECTED.json BLENDER.json [--log BLENDER_CONSOLE.txt] [--tolerance 1e-5]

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

# Blender's principled shader has no ambient input; the importer says so for every ambient texture.
KNOWN_MESSAGES = [
    re.compile(r"^FBX version: \d+$"),
    re.compile(r"^WARNING: material link b'AmbientColor' ignored$"),
]

NORMAL_TOLERANCE = 1e-3

# Channels of a material as Blender's importer links them to its principled shader.
CHANNEL_INPUTS = {"DiffuseColor": "Base Color", "NormalMap": "Normal", "SpecularColor": "Specular",
                  "EmissiveColor": "Emission", "TransparencyFactor": "Alpha", "ShininessExponent": "Roughness"}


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


def check_meshes(c, want, got):
    meshes = {m["mesh"]: m for m in got.get("meshes", [])}
    meshes.update({m["name"]: m for m in got.get("meshes", [])})
    for wm in want.get("meshes", []):
        name = wm["name"]
        gm = meshes.get(name)
        if gm is None:
            c.fail("mesh %s: not imported (have %s)" % (name, sorted(meshes)))
            continue
        if "points" in wm:
            if c.equal("mesh %s vertex count" % name, len(gm["vertices"]), len(wm["points"])):
                for i, (g, w) in enumerate(zip(gm["vertices"], wm["points"])):
                    c.near("mesh %s vertex %d" % (name, i), g, w)
        if "triangles" in wm:
            c.equal("mesh %s polygons" % name, gm["polygons"], [list(t) for t in wm["triangles"]])
        loops = gm.get("loops", [])
        if "normals" in wm and gm.get("loop_normals"):
            # Blender keeps custom normals packed in 16-bit angles: about 1e-4 is all it can hold.
            saved, c.tolerance = c.tolerance, max(c.tolerance, NORMAL_TOLERANCE)
            for k, v in enumerate(loops):
                c.near("mesh %s normal of loop %d" % (name, k), gm["loop_normals"][k], wm["normals"][v])
            c.tolerance = saved
        for set_name, values in wm.get("uv_sets", {}).items():
            guv = gm["uv_sets"].get(set_name)
            if guv is None:
                c.fail("mesh %s: no UV set %s (have %s)" % (name, set_name, sorted(gm["uv_sets"])))
                continue
            for k, v in enumerate(loops):
                c.near("mesh %s UV %s loop %d" % (name, set_name, k), guv[k], values[v])
        if "material" in wm:
            c.equal("mesh %s materials" % name, gm["materials"], [wm["material"]])
        for bone, pairs in wm.get("weights", {}).items():
            gw = {v: w for v, w in gm["vertex_groups"].get(bone, [])}
            ww = {int(v): w for v, w in pairs}
            if c.equal("mesh %s bone %s weighted vertices" % (name, bone), sorted(gw), sorted(ww)):
                for v in sorted(ww):
                    c.near("mesh %s bone %s weight of %d" % (name, bone, v), gw[v], ww[v])
        extra = set(gm["vertex_groups"]) - set(wm.get("weights", {}))
        if "weights" in wm and any(gm["vertex_groups"][g] for g in extra):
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
    rest = blender_rest_matrices(bones)
    for wb in bones:
        name = wb["name"]
        gb = got_bones.get(name)
        if gb is None:
            c.fail("bone %s: not imported (have %s)" % (name, sorted(got_bones)))
            continue
        c.equal("bone %s parent" % name, gb["parent"], wb.get("parent"))
        m = mul(world[name], gb["matrix_local"])
        for r in range(4):
            c.near("bone %s rest matrix row %d" % (name, r), m[r], rest[name][r])


def check_materials(c, want, got, base_dir):
    mats = {m["name"]: m for m in got.get("materials", [])}
    images = [i["filepath"] for i in got.get("images", [])]

    def same_file(path, name):
        path = os.path.normpath(path.replace("\\", "/"))
        return path == os.path.normpath(os.path.join(base_dir, name)) or path == os.path.normpath(name)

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
            # Blender's importer turns the "Shininess" exponent into roughness 1 - sqrt(s) / 10.
            rough = min(1.0, max(0.0, 1.0 - math.sqrt(max(wm["shininess"], 0.0)) / 10.0))
            c.near("material %s roughness" % name, p.get("Roughness"), rough)
        for channel, file_name in wm.get("textures", {}).items():
            if not any(same_file(i, file_name) for i in images):
                c.fail("material %s %s: no image %s (have %s)" % (name, channel, file_name, images))
            socket = CHANNEL_INPUTS.get(channel)
            if socket is None:
                continue  # Blender keeps no link for it (ambient): the image's presence is what shows
            linked = gm["images"].get(socket, [])
            if not any(same_file(i, file_name) for i in linked):
                c.fail("material %s %s: input %s has %s, want %s" % (name, channel, socket, linked, file_name))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("expected")
    ap.add_argument("blender")
    ap.add_argument("--log", help="Blender's console output, scanned for warnings and errors")
    ap.add_argument("--tolerance", type=float, default=1e-5)
    args = ap.parse_args()
    with open(args.expected) as f:
        want = json.load(f)
    with open(args.blender) as f:
        got = json.load(f)
    c = Checker(args.tolerance)
    c.equal("import result", got.get("result"), ["FINISHED"])
    check_messages(c, got, args.log)
    check_meshes(c, want, got)
    check_bones(c, want, got)
    check_materials(c, want, got, os.path.dirname(os.path.abspath(got.get("file", args.blender))))
    if c.failures:
        print("%d difference(s) between %s and Blender's reading:" % (len(c.failures), args.expected))
        for f in c.failures[:200]:
            print("  " + f)
        return 1
    print("Blender read %s as built (%d meshes, %d bones, %d materials)" % (
        got.get("file"), len(want.get("meshes", [])), len(want.get("bones", [])), len(want.get("materials", []))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
