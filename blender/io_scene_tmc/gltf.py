# SPDX-License-Identifier: GPL-3.0-or-later
"""Blender's own glTF importer and exporter, with the options the round trip needs.

Axes: tmckit writes glTF's +Y up; the importer turns it into Blender's +Z up ((x, y, z) -> (x, -z, y))
and the exporter with "+Y up" turns it back, so positions come back as they were. The exporter's
option names differ between Blender versions, so each option is passed only when the operator has it.
"""

import bpy

# What glb2tmc reads back: meshes with their normals, texture coordinates, materials (by name; no images)
# and skins, nothing else. Points and lines would be refused, animations and morph targets are not read.
_EXPORT = {
    "export_format": 'GLB',
    "use_selection": True,
    "use_visible": False,
    "use_renderable": False,
    "use_active_collection": False,
    "use_active_scene": False,
    "export_yup": True,
    "export_normals": True,
    "export_texcoords": True,
    "export_materials": 'EXPORT',
    "export_image_format": 'NONE',
    "export_colors": False,
    "export_vertex_color": 'NONE',
    "export_attributes": False,
    "use_mesh_edges": False,
    "use_mesh_vertices": False,
    "export_skins": True,
    "export_all_influences": True,
    "export_def_bones": False,
    "export_morph": False,
    "export_animations": False,
    "export_current_frame": True,
    "export_cameras": False,
    "export_lights": False,
    "export_extras": False,
    "export_draco_mesh_compression_enable": False,
    "will_save_settings": False,
}


# Every glTF vertex its own Blender vertex, images packed into the .blend (the GLB's folder is removed),
# and no bone display shapes (Blender 4.1 and later add a mesh object for them otherwise).
_IMPORT = {
    "merge_vertices": False,
    "import_pack_images": True,
    "disable_bone_shape": True,
}


def _supported(operator, options):
    """The options the operator has, with values its enums accept."""
    props = operator.get_rna_type().properties
    kept = {}
    for name, value in options.items():
        if name not in props:
            continue
        prop = props[name]
        if prop.type == 'ENUM' and value not in {item.identifier for item in prop.enum_items}:
            continue
        kept[name] = value
    return kept


def _numpy_bool_alias():
    """Blender 3.4's glTF importer uses numpy.bool, which numpy 1.24 removed (Debian pairs the two)."""
    if bpy.app.version >= (3, 6, 0):
        return
    try:
        import numpy
    except ImportError:
        return
    if "bool" not in numpy.__dict__:
        numpy.bool = bool


def import_glb(path):
    """Imports the GLB; returns the objects it made."""
    _numpy_bool_alias()
    before = set(bpy.data.objects)
    result = bpy.ops.import_scene.gltf(filepath=path, **_supported(bpy.ops.import_scene.gltf, _IMPORT))
    if 'FINISHED' not in result:
        raise RuntimeError("Blender's glTF importer could not read %s" % path)
    return [ob for ob in bpy.data.objects if ob not in before]


def export_glb(path, apply_modifiers, tangents):
    """Exports the selected objects as a GLB for glb2tmc."""
    options = dict(_EXPORT, export_apply=apply_modifiers, export_tangents=tangents)
    result = bpy.ops.export_scene.gltf(filepath=path, **_supported(bpy.ops.export_scene.gltf, options))
    if 'FINISHED' not in result:
        raise RuntimeError("Blender's glTF exporter could not write the model")
