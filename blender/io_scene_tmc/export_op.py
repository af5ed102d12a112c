# SPDX-License-Identifier: GPL-3.0-or-later
"""File > Export > TMC model: the objects of one imported model (the selected ones, or all), always with
its armature, written by Blender's glTF exporter into a temporary GLB; `tmckit glb2tmc` of it against
the original model, with the switches it was imported with, writes <stem>.mod.tmc beside the original
(or the file chosen) and its companion beside that; on request `tmckit ngpcImport` puts both back into
the databin archive the model was unpacked from (the model into its entry, the companion into the next)."""

import os
import shutil
import tempfile
import time

import bpy
from bpy.props import BoolProperty, IntProperty, StringProperty
from bpy_extras.io_utils import ExportHelper

from . import gltf, model, preferences, progress, tmckit


def _same_file(a, b):
    return os.path.normcase(os.path.realpath(a)) == os.path.normcase(os.path.realpath(b))


def _companion_written(out, since):
    """The companion glb2tmc wrote beside out (<out stem>.tmcl or .ttgl, in any letter case), if any."""
    folder, name = os.path.split(out)
    stem = os.path.splitext(name)[0].lower()
    for other in sorted(os.listdir(folder or ".")):
        path = os.path.join(folder, other)
        if os.path.splitext(other)[0].lower() == stem and os.path.splitext(other)[1].lower() in (".tmcl", ".ttgl") \
                and os.path.getmtime(path) >= since:
            return path
    return None


def export_objects(imported, selected_only, selected):
    """The model's meshes to write (the selected ones, or all) and every armature they are bound to."""
    meshes = [ob for ob in imported.objects if ob.type == 'MESH']
    if selected_only:
        meshes = [ob for ob in meshes if ob in selected] + [
            ob for ob in selected if ob.type == 'MESH' and "tmc_model" not in ob]
    armatures = {ob for ob in imported.objects if ob.type == 'ARMATURE'}
    for ob in meshes:
        armatures.update(m.object for m in ob.modifiers if m.type == 'ARMATURE' and m.object)
        if ob.parent and ob.parent.type == 'ARMATURE':
            armatures.add(ob.parent)
    return meshes, sorted(armatures, key=lambda ob: ob.name)


class _Selection:
    """Selects exactly the given objects for the exporter, and gives the user's selection back."""

    def __init__(self, context, objects):
        self.layer = context.view_layer
        self.objects = objects

    def __enter__(self):
        self.selected = [ob for ob in self.layer.objects if ob.select_get()]
        self.active = self.layer.objects.active
        self.mode = self.active.mode if self.active else 'OBJECT'  # the exporter leaves edit mode
        for ob in self.selected:
            ob.select_set(False)
        for ob in self.objects:
            try:
                ob.select_set(True)
            except RuntimeError:
                pass  # not in this view layer
        return self

    def __exit__(self, *exc):
        for ob in self.layer.objects:
            ob.select_set(ob in self.selected)
        self.layer.objects.active = self.active
        if self.active and self.active.mode != self.mode:
            try:
                bpy.ops.object.mode_set(mode=self.mode)
            except RuntimeError:
                pass


class ExportTmc(bpy.types.Operator, ExportHelper):
    """Write the edited meshes of an imported TMC model into a copy of it, through tmckit"""
    bl_idname = "export_scene.tmc"
    bl_label = "Export TMC model"
    bl_options = {'REGISTER'}

    filename_ext = ".tmc"
    filter_glob: StringProperty(default="*.tmc;*.TMC", options={'HIDDEN'})

    use_selection: BoolProperty(name="Selected objects only", default=True,
                                description="Write only the selected meshes of the model (others stay as they "
                                            "were); with nothing selected, all of them")
    apply_modifiers: BoolProperty(name="Apply modifiers", default=False,
                                  description="Apply the meshes' modifiers (they may change vertex counts)")
    tangents: BoolProperty(name="Tangents", default=False,
                           description="Write the tangents Blender computes (off: every vertex keeps the tangent "
                                       "of its original vertex)")
    remove_deleted: BoolProperty(name="Remove deleted objects", default=False,
                                 description="Empty the model's meshes whose objects were deleted in Blender "
                                             "(off: they stay in the model as they were); writes all the "
                                             "model's meshes")
    put_in_archive: BoolProperty(name="Put back into the archive", default=False,
                                 description="Also write the model and its companion into their databin archive "
                                             "entries (tmckit ngpcImport)")
    databin: StringProperty(name="Archive", subtype='FILE_PATH',
                            description="The databin archive the model was unpacked from")
    entry: IntProperty(name="Entry", default=-1, min=-1,
                       description="The model's entry in the archive (its companion goes into the next one)")

    def find_model(self, context):
        selected = list(context.selected_objects)
        imported = model.find(context.scene.objects, selected)
        return imported, (selected if self.use_selection and selected else [])

    def invoke(self, context, event):
        try:
            imported, _ = self.find_model(context)
        except ValueError as e:
            self.report({'ERROR'}, str(e))
            return {'CANCELLED'}
        self.filepath = imported.default_output()
        self.databin = imported.settings.get("tmc_databin", "") or self.databin
        self.entry = imported.settings.get("tmc_entry", -1)
        context.window_manager.fileselect_add(self)
        return {'RUNNING_MODAL'}

    def execute(self, context):
        try:
            exe = preferences.program(context)
            imported, selected = self.find_model(context)
        except (tmckit.TmckitError, ValueError) as e:
            self.report({'ERROR'}, str(e))
            return {'CANCELLED'}
        out = os.path.abspath(bpy.path.abspath(self.filepath)) if self.filepath else imported.default_output()
        problem = self.check_paths(imported, out)
        if problem:
            self.report({'ERROR'}, problem)
            return {'CANCELLED'}
        if self.remove_deleted:
            selected = []  # only the deleted meshes may be missing from the GLB
        meshes, armatures = export_objects(imported, bool(selected), selected)
        if not meshes:
            self.report({'ERROR'}, "None of the selected objects is a mesh of %s: select its meshes, or turn off "
                                   "\"Selected objects only\"" % os.path.basename(imported.source))
            return {'CANCELLED'}
        temp = tempfile.mkdtemp(prefix="tmckit-export-")
        try:
            with progress.busy(context, 3) as step:
                return self.write(context, exe, imported, meshes + armatures, out, temp, step)
        finally:
            shutil.rmtree(temp, ignore_errors=True)

    def check_paths(self, imported, out):
        if not os.path.isfile(imported.source):
            return "The model %s was imported from is gone" % imported.source
        if _same_file(out, imported.source) or os.path.splitext(out)[1].lower() in (".tmcl", ".ttgl"):
            return "%s would be written over the original model or a companion: choose another file" % out
        if self.put_in_archive and (not self.databin or self.entry < 0):
            return "Give the databin archive and the model's entry in it, or leave \"Put back into the archive\" off"
        if self.put_in_archive and not os.path.isfile(bpy.path.abspath(self.databin)):
            return "The archive %s does not exist" % self.databin
        return None

    def write(self, context, exe, imported, objects, out, temp, step):
        glb = os.path.join(temp, "edited.glb")
        for ob in objects:
            if ob.mode == 'EDIT':
                ob.update_from_editmode()
        try:
            with _Selection(context, objects):
                gltf.export_glb(glb, self.apply_modifiers, self.tangents)
        except RuntimeError as e:
            self.report({'ERROR'}, str(e).strip())
            return {'CANCELLED'}
        step(1)
        s = imported.settings
        started = time.time() - 2  # file times may be coarse
        args = ["glb2tmc", glb, imported.source, s.get("tmc_game", "auto"), out,
                str(s.get("tmc_flip_v", 1)), str(s.get("tmc_triangle_list", 1))]
        if self.remove_deleted:
            args.append("--empty-missing")
        result = tmckit.run(exe, args, cwd=temp)
        progress.report_warnings(self, result)
        self.report_deleted(imported, result)
        if result.code != 0 or not os.path.isfile(out):
            self.report({'ERROR'}, result.error_line())
            return {'CANCELLED'}
        step(2)
        changed = result.line_with("subsets changed")
        if changed:
            self.report({'INFO'}, changed)
        written = [out]
        companion = _companion_written(out, started)
        if companion:
            written.append(companion)
        if self.put_in_archive:
            databin = os.path.abspath(bpy.path.abspath(self.databin))
            for n, path in enumerate(written):
                result = tmckit.run(exe, ["ngpcImport", path, databin, str(self.entry + n)], cwd=temp)
                progress.report_warnings(self, result)
                if result.code != 0:
                    self.report({'ERROR'}, result.error_line())
                    return {'CANCELLED'}
            written.append("%s (entries %s)" % (databin, ", ".join(str(self.entry + n) for n in range(len(written)))))
        step(3)
        self.report({'INFO'}, "Wrote " + ", ".join(written))
        return {'FINISHED'}

    def report_deleted(self, imported, result):
        """A mesh the model keeps as it was although its object is gone from Blender: deleted by the user,
        who expects it gone. (Meshes only left out of the selection are kept silently, as asked.)"""
        present = {ob.name for ob in imported.objects} | {ob.data.name for ob in imported.objects if ob.data}
        for name in result.kept_subsets():
            if name not in present:
                self.report({'WARNING'}, "%s was deleted in Blender but stays in the model as it was; export "
                                         "with \"Remove deleted objects\" to remove it" % name)

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "use_selection")
        layout.prop(self, "apply_modifiers")
        layout.prop(self, "tangents")
        layout.prop(self, "remove_deleted")
        layout.prop(self, "put_in_archive")
        column = layout.column()
        column.enabled = self.put_in_archive
        column.prop(self, "databin")
        column.prop(self, "entry")
