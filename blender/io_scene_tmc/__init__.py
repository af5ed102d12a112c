# SPDX-License-Identifier: GPL-3.0-or-later
"""TMC models in Blender, through the tmckit program.

File > Import > TMC model runs `tmckit convert` into a temporary folder and reads the GLB it writes
with Blender's own glTF importer; File > Export > TMC model writes the imported model's objects with
Blender's glTF exporter into a temporary GLB and runs `tmckit glb2tmc` against the original model
(and, when asked, `tmckit ngpcImport` to put it back into its databin archive). tmckit is a separate
program found through the add-on's preferences; nothing of it is linked into Blender.

Blender 4.2 and later read blender_manifest.toml and install this as an extension; older versions
(3.4 and later) read bl_info and install it as a legacy add-on.
"""

bl_info = {
    "name": "TMC model",
    "author": "tmckit authors",
    "version": (0, 5, 0),
    "blender": (3, 4, 0),
    "location": "File > Import > TMC model (.tmc), File > Export > TMC model (.tmc)",
    "description": "Import and export TMC models through the tmckit program",
    "category": "Import-Export",
}

import bpy

from . import export_op, import_op, preferences

_classes = (preferences.TmcPreferences, import_op.ImportTmc, export_op.ExportTmc)


def _menu_import(self, context):
    self.layout.operator(import_op.ImportTmc.bl_idname, text="TMC model (.tmc)")


def _menu_export(self, context):
    self.layout.operator(export_op.ExportTmc.bl_idname, text="TMC model (.tmc)")


def register():
    for cls in _classes:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_import.append(_menu_import)
    bpy.types.TOPBAR_MT_file_export.append(_menu_export)


def unregister():
    bpy.types.TOPBAR_MT_file_export.remove(_menu_export)
    bpy.types.TOPBAR_MT_file_import.remove(_menu_import)
    for cls in reversed(_classes):
        bpy.utils.unregister_class(cls)
