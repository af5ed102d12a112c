# SPDX-License-Identifier: GPL-3.0-or-later
"""The add-on's preferences: where the tmckit program is. The path is checked with `tmckit --version`
when it is set (the preferences show the result), and again before every import and export."""

import bpy
from bpy.props import StringProperty

from . import tmckit

_status = {}  # configured path -> (ok, text) of its last check


def _check(path):
    try:
        exe = tmckit.locate(path)
        _status[path] = (True, "%s (%s)" % (tmckit.version(exe), exe))
    except tmckit.TmckitError as e:
        _status[path] = (False, str(e))
    return _status[path]


def _on_update(self, context):
    _check(self.tmckit_path)


class TmcPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    tmckit_path: StringProperty(
        name="tmckit",
        description="The tmckit program (empty: tmckit beside the add-on, else the one on PATH)",
        subtype='FILE_PATH',
        update=_on_update,
    )

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "tmckit_path")
        ok, text = _status.get(self.tmckit_path) or _check(self.tmckit_path)
        layout.label(text=text, icon='CHECKMARK' if ok else 'ERROR')


def program(context):
    """The checked tmckit program; raises tmckit.TmckitError with the reason when there is none."""
    path = context.preferences.addons[__package__].preferences.tmckit_path
    return tmckit.checked(path)
