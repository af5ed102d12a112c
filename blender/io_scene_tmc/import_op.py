# SPDX-License-Identifier: GPL-3.0-or-later
"""File > Import > TMC model: `tmckit convert` of each chosen model into a temporary folder, the GLB read
with Blender's glTF importer, the conversion's settings remembered on the objects made (model.py)."""

import glob
import os
import re
import shutil
import tempfile

import bpy
from bpy.props import BoolProperty, CollectionProperty, EnumProperty, StringProperty
from bpy_extras.io_utils import ImportHelper

from . import gltf, model, preferences, progress, tmckit

_GAME_TYPES = [('auto', "Auto", "Found from the model")] + [
    (str(n), str(n), "The record layouts of game type %d" % n) for n in range(7)]
_CHOSEN = re.compile(r"game type: auto -> (\d)")


def convert_arguments(path, out, game, skeleton, flip_v, strips):
    args = ["convert", "--out", out, "--format", "glb", "--game", game, "-j", "1"]
    if not skeleton:
        args.append("--no-skeleton")
    if not flip_v:
        args.append("--no-flip-v")
    if strips:
        args.append("--strips")
    return args + [path]


class ImportTmc(bpy.types.Operator, ImportHelper):
    """Import TMC models (with their .tmcl or .ttgl companion) through tmckit"""
    bl_idname = "import_scene.tmc"
    bl_label = "Import TMC model"
    bl_options = {'REGISTER', 'UNDO'}

    filename_ext = ".tmc"
    filter_glob: StringProperty(default="*.tmc;*.TMC", options={'HIDDEN'})
    files: CollectionProperty(type=bpy.types.OperatorFileListElement, options={'HIDDEN', 'SKIP_SAVE'})
    directory: StringProperty(subtype='DIR_PATH', options={'HIDDEN', 'SKIP_SAVE'})

    game_type: EnumProperty(name="Game type", items=_GAME_TYPES, default='auto',
                            description="The game the model comes from (auto: found from the model)")
    skeleton: BoolProperty(name="Skeleton", default=True, description="Import the armature and the skin weights")
    strips: BoolProperty(name="Triangle strips", default=False,
                         description="Read the index buffers as triangle strips instead of lists")
    flip_v: BoolProperty(name="Flip V", default=True,
                         description="Texture V as the game stores it (off: tmckit's flipV switch 0)")

    def paths(self):
        chosen = [os.path.join(self.directory, f.name) for f in self.files if f.name] if self.directory else []
        return chosen or [self.filepath]

    def execute(self, context):
        try:
            exe = preferences.program(context)
        except tmckit.TmckitError as e:
            self.report({'ERROR'}, str(e))
            return {'CANCELLED'}
        paths = self.paths()
        imported = failed = 0
        temp = tempfile.mkdtemp(prefix="tmckit-import-")
        try:
            with progress.busy(context, len(paths)) as step:
                for n, path in enumerate(paths):
                    if self.import_one(exe, path, os.path.join(temp, str(n))):
                        imported += 1
                    else:
                        failed += 1
                    step(n + 1)
        finally:
            shutil.rmtree(temp, ignore_errors=True)
        if not imported:
            return {'CANCELLED'}
        if failed:
            self.report({'WARNING'}, "%d of %d models imported" % (imported, len(paths)))
        return {'FINISHED'}

    def import_one(self, exe, path, out):
        """Converts and imports one model; reports and returns False when it cannot."""
        if not os.path.isfile(path):
            self.report({'ERROR'}, "%s does not exist" % path)
            return False
        os.makedirs(out)
        result = tmckit.run(exe, convert_arguments(path, out, self.game_type, self.skeleton, self.flip_v, self.strips),
                            cwd=out)
        progress.report_warnings(self, result)
        glbs = glob.glob(os.path.join(glob.escape(out), "**", "*.glb"), recursive=True)
        if result.code != 0 or not glbs:
            self.report({'ERROR'}, result.error_line())
            return False
        if len(glbs) > 1:
            self.report({'ERROR'}, "%s holds several models: import one model (.tmc) at a time" % path)
            return False
        try:
            objects = gltf.import_glb(glbs[0])
        except RuntimeError as e:
            self.report({'ERROR'}, str(e).strip())
            return False
        chosen = next((m.group(1) for m in map(_CHOSEN.search, result.lines) if m), self.game_type)
        model.remember(objects, path, chosen, self.skeleton, self.flip_v, not self.strips)
        self.report({'INFO'}, "Imported %s (game type %s): %d objects" % (os.path.basename(path), chosen, len(objects)))
        return True

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "game_type")
        layout.prop(self, "skeleton")
        layout.prop(self, "strips")
        layout.prop(self, "flip_v")
