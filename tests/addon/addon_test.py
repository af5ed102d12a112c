"""The Blender add-on, in Blender in background mode (run by run_addon_test.sh):

    blender -b --factory-startup --python-exit-code 1 --python addon_test.py -- TMCKIT FIXTURES WORK ZIP

installs ZIP into the user scripts folder, enables it, and runs the loop a modder runs: import the
sample and a fixture model (meshes, armature, materials and the sample's textures), move vertices of
one mesh, export, and check with tmckit that the model written holds the edit; an unedited export
gives the original bytes; a model unpacked from an archive goes back into it; a missing program,
a model that fails to convert and one without its companion are refused with tmckit's reason.
Prints one CHECK line per case; any failure makes Blender exit with status 1.
"""

import collections
import json
import os
import shutil
import struct
import subprocess
import sys
import traceback
import zipfile

try:
    import tomllib  # Python 3.11 and later
except ImportError:
    tomllib = None

import addon_utils
import bmesh
import bpy

TMCKIT, FIXTURES, WORK, ZIP = (os.path.abspath(a) for a in sys.argv[sys.argv.index("--") + 1:])
failures = []


def case(function):
    name = function.__name__
    try:
        bpy.ops.wm.read_homefile(use_empty=True)
        if name != "install":
            set_program(TMCKIT)
        function()
        print("CHECK %s: ok" % name)
    except Exception:
        failures.append(name)
        print("FAIL %s:\n%s" % (name, traceback.format_exc()))


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def set_program(path):
    bpy.context.preferences.addons["io_scene_tmc"].preferences.tmckit_path = path


def fixture(*parts):
    return os.path.join(FIXTURES, *parts)


def copy_model(source, folder):
    """A copy of a model and its companion in a folder of the work folder (exports write beside it)."""
    folder = os.path.join(WORK, folder)
    os.makedirs(folder, exist_ok=True)
    stem = os.path.splitext(source)[0]
    for ext in (".tmc", ".tmcl", ".ttgl"):
        if os.path.isfile(stem + ext):
            shutil.copy(stem + ext, folder)
    return os.path.join(folder, os.path.basename(source))


def refused(operator, **options):
    """The error an operator reports (bpy.ops raises it as RuntimeError in background mode)."""
    try:
        result = operator(**options)
    except RuntimeError as e:
        return str(e)
    raise AssertionError("the operator was not refused: %s" % result)


def reported(operator, **options):
    """The operator's result and what Blender printed while it ran (its reports among it)."""
    sys.stdout.flush()
    saved = os.dup(1)
    with open(os.path.join(WORK, "reports.txt"), "w+b") as f:
        os.dup2(f.fileno(), 1)
        try:
            result = operator(**options)
        finally:
            sys.stdout.flush()
            os.dup2(saved, 1)
            os.close(saved)
        f.seek(0)
        return result, f.read().decode(errors="replace")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tmckit(*args, cwd=None):
    done = subprocess.run([TMCKIT] + list(args), cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(done.returncode == 0, "tmckit %s failed:\n%s" % (" ".join(args), done.stdout.decode(errors="replace")))
    return done.stdout.decode(errors="replace")


class Glb:
    """The meshes of a GLB: {mesh name: [(positions rounded to 1e-4, triangles as vertex triples)]}."""

    def __init__(self, path):
        data = read(path)
        length = struct.unpack_from("<I", data, 12)[0]
        self.doc = json.loads(data[20:20 + length])
        self.binary = data[20 + length + 8:]
        self.meshes = {mesh["name"]: [self.primitive(p) for p in mesh["primitives"]] for mesh in self.doc["meshes"]}

    def values(self, index, form, size):
        accessor = self.doc["accessors"][index]
        view = self.doc["bufferViews"][accessor["bufferView"]]
        start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
        stride = view.get("byteStride", size)
        return [struct.unpack_from(form, self.binary, start + i * stride) for i in range(accessor["count"])]

    def primitive(self, p):
        points = [tuple(round(v, 4) for v in xyz) for xyz in self.values(p["attributes"]["POSITION"], "<3f", 12)]
        kind = self.doc["accessors"][p["indices"]]["componentType"]
        form, size = {5121: ("<B", 1), 5123: ("<H", 2), 5125: ("<I", 4)}[kind]
        indices = [i[0] for i in self.values(p["indices"], form, size)]
        return points, [tuple(indices[t:t + 3]) for t in range(0, len(indices) - 2, 3)]


def glb_positions(glb):
    """{mesh name: sorted positions}."""
    return {name: sorted(p for points, _ in prims for p in points) for name, prims in glb.meshes.items()}


def glb_triangles(glb):
    """{mesh name: sorted triangles by their corners' positions, each turned to start at its least corner}."""
    meshes = {}
    for name, prims in glb.meshes.items():
        triangles = []
        for points, tris in prims:
            for tri in tris:
                corners = [points[i] for i in tri]
                first = corners.index(min(corners))
                triangles.append(tuple(corners[first:] + corners[:first]))
        meshes[name] = sorted(triangles)
    return meshes


def converted(model, name, *options):
    out = os.path.join(WORK, "check", name)
    tmckit("convert", "--out", out, "--format", "glb", *options, model)
    return Glb(os.path.join(out, os.path.basename(model) + ".glb"))


def imported_objects():
    return [ob for ob in bpy.data.objects if "tmc_model" in ob]


# --- the cases -----------------------------------------------------------------------------------

def check_manifest():
    """What Blender 4.2 and later check of the manifest when they install the zip as an extension."""
    if tomllib is None:
        print("CHECK install: this Python reads no TOML; the manifest is not checked")
        return
    with zipfile.ZipFile(ZIP) as z:
        manifest = tomllib.loads(z.read("io_scene_tmc/blender_manifest.toml").decode())
    for key in ("schema_version", "id", "version", "name", "tagline", "maintainer", "type", "license",
                "blender_version_min"):
        check(key in manifest, "the manifest names its %s" % key)
    check(manifest["id"] == "io_scene_tmc" and manifest["type"] == "add-on", "an add-on of the folder's name")
    check(manifest["license"] == ["SPDX:GPL-3.0-or-later"], "the licence")
    check(os.path.basename(ZIP) == "io_scene_tmc-%s.zip" % manifest["version"], "the manifest's version")
    for text in [manifest["tagline"]] + list(manifest.get("permissions", {}).values()):
        check(len(text) <= 64 and text[-1].isalnum(), "a short line without an end mark: %r" % text)


def install():
    result = bpy.ops.preferences.addon_install(filepath=ZIP)
    check(result == {'FINISHED'}, "addon_install: %s" % result)
    addon_utils.enable("io_scene_tmc", default_set=True)
    check("io_scene_tmc" in bpy.context.preferences.addons, "the add-on is not enabled")
    check(os.path.isfile(os.path.join(bpy.utils.script_path_user(), "addons", "io_scene_tmc", "__init__.py")),
          "the add-on is not in the user scripts folder")
    check_manifest()
    module = next(m for m in addon_utils.modules() if m.__name__ == "io_scene_tmc")
    version = ".".join(str(n) for n in addon_utils.module_bl_info(module)["version"])
    check(os.path.basename(ZIP) == "io_scene_tmc-%s.zip" % version, "bl_info's version %s in %s" % (version, ZIP))


def import_sample():
    model = copy_model(fixture("sample", "sample.tmc"), "sample")
    check(bpy.ops.import_scene.tmc(filepath=model) == {'FINISHED'}, "import")
    obs = imported_objects()
    meshes = sorted(ob.name for ob in obs if ob.type == 'MESH')
    check(meshes == ["arms_01_00", "arms_01_01", "body_00_00", "body_00_01"], "meshes %s" % meshes)
    armatures = [ob for ob in obs if ob.type == 'ARMATURE']
    check(len(armatures) == 1 and len(armatures[0].data.bones) == 5, "one armature of five bones")
    check(len(bpy.data.materials) >= 2, "materials %s" % list(bpy.data.materials))
    images = [im for im in bpy.data.images if im.packed_file]
    check(len(images) == 4, "four textures packed: %s" % [im.name for im in bpy.data.images])
    check(sorted(os.listdir(os.path.dirname(model))) == ["sample.tmc", "sample.tmcl"], "nothing beside the model")
    first = obs[0]
    check(first["tmc_source"] == model and first["tmc_game"] == "0" and first["tmc_flip_v"] == 1
          and first["tmc_triangle_list"] == 1 and first["tmc_skeleton"] == 1 and first["tmc_entry"] == -1,
          "remembered settings %s" % {k: first[k] for k in first.keys()})


def import_rich_fixture_with_strips():
    model = copy_model(fixture("rich", "body.tmc"), "rich")
    result, printed = reported(bpy.ops.import_scene.tmc, filepath=model, game_type='2', strips=True)
    check(result == {'FINISHED'}, "import")
    check("Warning: Warning!! Texture tex-00 (dds/body/00.dds) cannot be embedded" in printed,
          "tmckit's warning as a warning report: %s" % printed)
    obs = imported_objects()
    check(len([ob for ob in obs if ob.type == 'MESH']) == 2, "two meshes")
    check(len([ob for ob in obs if ob.type == 'ARMATURE']) == 1, "an armature")
    check(len(bpy.data.materials) >= 2, "materials")
    check(obs[0]["tmc_triangle_list"] == 0 and obs[0]["tmc_game"] == "2", "strips and game type remembered")
    check(bpy.ops.export_scene.tmc(filepath="") == {'FINISHED'}, "export")
    out = os.path.join(WORK, "rich", "body.mod.tmc")
    check(os.path.isfile(out) and os.path.isfile(os.path.join(WORK, "rich", "body.mod.tmcl")), "written")
    # Written back as strips: read as strips again it draws the faces it drew. (Blender keeps one face per
    # set of corners, so the strip's two windings of one triangle come back as one, and the bytes change.)
    strips = ("--game", "2", "--strips")
    faces = [{name: {frozenset(t) for t in tris} for name, tris in glb_triangles(glb).items()}
             for glb in (converted(model, "rich-original", *strips), converted(out, "rich", *strips))]
    check(faces[0] == faces[1], "the same faces, read as strips: %s %s" % tuple(faces))


def import_several():
    sample = copy_model(fixture("sample", "sample.tmc"), "several")
    copy_model(fixture("rich", "body.tmc"), "several")
    folder = os.path.dirname(sample)
    check(bpy.ops.import_scene.tmc(directory=folder, files=[{"name": "sample.tmc"}, {"name": "body.tmc"}])
          == {'FINISHED'}, "import")
    sources = {ob["tmc_source"] for ob in imported_objects()}
    check(sources == {sample, os.path.join(folder, "body.tmc")}, "both models: %s" % sources)
    check(len({ob["tmc_model"] for ob in imported_objects()}) == 2, "two models")
    # With objects of both selected, the export cannot tell which model to write.
    for ob in imported_objects():
        ob.select_set(True)
    check("several imported models" in refused(bpy.ops.export_scene.tmc, filepath=""), "refused")


def accented_folder():
    model = copy_model(fixture("dossier \u00e9t\u00e9", "body.tmc"), "dossier \u00e9t\u00e9 2")
    check(bpy.ops.import_scene.tmc(filepath=model) == {'FINISHED'}, "import")
    check(imported_objects()[0]["tmc_source"] == model, "the path remembered")
    check(bpy.ops.export_scene.tmc(filepath="") == {'FINISHED'}, "export")
    check(os.path.isfile(os.path.join(os.path.dirname(model), "body.mod.tmc")), "written beside the original")


def edit_comes_back():
    model = copy_model(fixture("sample", "sample.tmc"), "edit")
    bpy.ops.import_scene.tmc(filepath=model)
    body = bpy.data.objects["body_00_00"]
    bpy.ops.object.select_all(action='DESELECT')
    body.select_set(True)
    bpy.context.view_layer.objects.active = body
    bpy.ops.object.mode_set(mode='EDIT')  # exported while still in edit mode, as a user would
    bm = bmesh.from_edit_mesh(body.data)
    bm.verts.ensure_lookup_table()
    moved = 4
    for v in bm.verts[:moved]:
        v.co.x += 0.25  # Blender's x is glTF's x
    bmesh.update_edit_mesh(body.data)
    out = os.path.join(WORK, "edit", "edited.tmc")
    check(bpy.ops.export_scene.tmc(filepath=out) == {'FINISHED'}, "export")
    check(body.mode == 'EDIT' and body.select_get(), "the user's mode and selection are given back")
    check(read(model) == read(fixture("sample", "sample.tmc")), "the original is untouched")
    before, after = glb_positions(converted(model, "original")), glb_positions(converted(out, "edited"))
    for name in ("body_00_01", "arms_01_00", "arms_01_01"):
        check(after[name] == before[name], "%s unchanged" % name)
    was, now = collections.Counter(before["body_00_00"]), collections.Counter(after["body_00_00"])
    gone, new = list((was - now).elements()), list((now - was).elements())
    check(len(new) >= 1 and len(new) == len(gone) and len(new) <= moved, "moved: %s -> %s" % (gone, new))
    for p in new:
        back = (round(p[0] - 0.25, 4), p[1], p[2])
        check(any(max(abs(a - b) for a, b in zip(back, q)) < 2e-4 for q in gone), "%s is a moved vertex" % (p,))


def unedited_export_gives_the_original():
    model = copy_model(fixture("sample", "sample.tmc"), "same")
    bpy.ops.import_scene.tmc(filepath=model)
    bpy.ops.object.select_all(action='DESELECT')
    check(bpy.ops.export_scene.tmc(filepath="") == {'FINISHED'}, "export")
    out = os.path.join(WORK, "same", "sample.mod.tmc")
    same = read(out) == read(model) and read(os.path.join(WORK, "same", "sample.mod.tmcl")) == read(
        model[:-4] + ".tmcl")
    check(same, "the unedited export gives the original model and companion byte for byte")


def deleted_object():
    # A modder deletes an object and exports: it stays in the model, and the export says so; asked to, the
    # export removes it, and the model converts without it.
    model = copy_model(fixture("sample", "sample.tmc"), "deleted")
    bpy.ops.import_scene.tmc(filepath=model)
    bpy.data.objects.remove(bpy.data.objects["arms_01_00"])
    bpy.ops.object.select_all(action='DESELECT')
    result, printed = reported(bpy.ops.export_scene.tmc, filepath="")
    check(result == {'FINISHED'} and "arms_01_00 was deleted in Blender but stays in the model" in printed, printed)
    check("arms_01_01 was deleted" not in printed, "only the deleted object is named: %s" % printed)
    out = os.path.join(WORK, "deleted", "sample.mod.tmc")
    check("arms_01_00" in glb_triangles(converted(out, "deleted-kept")), "kept as it was")
    bpy.data.objects["body_00_00"].select_set(True)  # a selection does not keep the others out
    result, printed = reported(bpy.ops.export_scene.tmc, filepath="", remove_deleted=True)
    check(result == {'FINISHED'} and "was deleted" not in printed, printed)
    meshes = glb_triangles(converted(out, "deleted-removed"))
    check("arms_01_00" not in meshes and "arms_01_01" in meshes and "body_00_01" in meshes, "removed: %s" % meshes)


def archive_round_trip():
    folder = os.path.join(WORK, "archive")
    os.makedirs(folder)
    shutil.copy(fixture("data", "models.databin"), folder)
    tmckit("ngpcUnpack", "models.databin", cwd=folder)
    names = sorted(os.listdir(os.path.join(folder, "_outData")))
    model = os.path.join(folder, "_outData", names[0])
    check(names[0].startswith("00000_") and names[0].upper().endswith(".TMC"), "unpacked %s" % names)
    bpy.ops.import_scene.tmc(filepath=model)
    first = imported_objects()[0]
    check(first["tmc_entry"] == 0 and first["tmc_databin"] == os.path.join(folder, "models.databin"),
          "archive and entry remembered: %s %s" % (first["tmc_databin"], first["tmc_entry"]))
    obj = next(ob for ob in imported_objects() if ob.type == 'MESH')
    obj.data.vertices[0].co.z += 0.5
    check(bpy.ops.export_scene.tmc(filepath="", use_selection=False, put_in_archive=True,
                                   databin=first["tmc_databin"], entry=0) == {'FINISHED'}, "export")
    out = os.path.join(folder, "_outData", names[0][:-4] + ".mod.tmc")
    again = os.path.join(folder, "again")
    os.makedirs(again)
    tmckit("ngpcUnpack", os.path.join(folder, "models.databin"), cwd=again)
    check(read(os.path.join(again, "_outData", names[0])) == read(out), "the archive's entry 0 is the export")
    check(read(os.path.join(again, "_outData", names[1])) == read(out[:-4] + ".tmcl"), "entry 1 its companion")


def missing_program():
    model = copy_model(fixture("sample", "sample.tmc"), "missing")
    for program, words in ((os.path.join(WORK, "nothere", "tmckit"), "tmckit not found"),
                           ("/bin/echo", "is not tmckit")):
        set_program(program)
        message = refused(bpy.ops.import_scene.tmc, filepath=model)
        check(words in message, "%s: %s" % (program, message))
    set_program(TMCKIT)
    bpy.ops.import_scene.tmc(filepath=model)
    set_program(os.path.join(WORK, "nothere", "tmckit"))
    message = refused(bpy.ops.export_scene.tmc, filepath="")
    check("tmckit not found" in message, message)


def failing_models():
    alone = os.path.join(WORK, "alone")
    os.makedirs(alone)
    shutil.copy(fixture("sample", "sample.tmc"), alone)
    for model, words in ((fixture("model.tmc"), "The model has no mesh that can be converted"),
                         (fixture("notatmc.tmc"), "not a TMC model"),
                         (os.path.join(alone, "sample.tmc"), "the companion its LHeader needs is missing")):
        message = refused(bpy.ops.import_scene.tmc, filepath=model)
        check(words in message, "%s: %s" % (model, message))
    check(os.listdir(alone) == ["sample.tmc"], "nothing written beside the model: %s" % os.listdir(alone))


def export_refusals():
    message = refused(bpy.ops.export_scene.tmc, filepath="")
    check("No imported TMC model" in message, message)
    model = copy_model(fixture("sample", "sample.tmc"), "refusals")
    bpy.ops.import_scene.tmc(filepath=model)
    message = refused(bpy.ops.export_scene.tmc, filepath=model)
    check("over the original" in message, message)
    # glb2tmc's own refusal reaches the user: a mesh drawn with a material that is not its subset's.
    bpy.data.objects["body_00_00"].data.materials[0] = bpy.data.materials.new("other")
    message = refused(bpy.ops.export_scene.tmc, filepath="", use_selection=False)
    check(message.strip().startswith("Error: ERROR!!") and "other" in message, message)


case(install)
if not failures:
    for test in (import_sample, import_rich_fixture_with_strips, import_several, accented_folder, edit_comes_back,
                 unedited_export_gives_the_original, deleted_object, archive_round_trip, missing_program, failing_models,
                 export_refusals):
        case(test)
if failures:
    print("FAIL: %s" % ", ".join(failures))
    sys.exit(1)
print("PASS")
