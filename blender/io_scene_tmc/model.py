# SPDX-License-Identifier: GPL-3.0-or-later
"""What an import remembers, in custom properties on every object it made, and finding it again.

  tmc_model          an id shared by the objects of one import
  tmc_source         the model's absolute path
  tmc_game           the game type it was read with ("0" to "6"; "auto" when tmckit did not say)
  tmc_skeleton, tmc_flip_v, tmc_triangle_list   the switches of the conversion (1 on, 0 off)
  tmc_databin        the databin archive the model was unpacked from ("" when not known)
  tmc_entry          its entry in that archive (-1 when the model does not come from one)

A model unpacked by `tmckit ngpcUnpack` is `_outData/NNNNN_<name>.TMC`, NNNNN its entry number, with
its companion (`.TMCL`) in entry NNNNN + 1; the archive is taken to be the one file beside
`_outData/` whose name says it is one (`databin`, `*.databin`, `*.bin`), when there is exactly one.
"""

import os
import re
import uuid

_UNPACKED = re.compile(r"^(\d{5})_.+\.tmc$", re.IGNORECASE)
KEYS = ("tmc_model", "tmc_source", "tmc_game", "tmc_skeleton", "tmc_flip_v", "tmc_triangle_list", "tmc_databin",
        "tmc_entry")


class Imported:
    """One imported model: its remembered settings (as the properties hold them) and its objects."""

    def __init__(self, settings, objects):
        self.settings = settings
        self.objects = objects

    @property
    def source(self):
        return self.settings["tmc_source"]

    def default_output(self):
        """<stem>.mod.tmc beside the original."""
        folder, name = os.path.split(self.source)
        return os.path.join(folder, os.path.splitext(name)[0] + ".mod.tmc")


def archive_of(path):
    """(archive path or "", entry or -1) for a model that ngpcUnpack wrote into _outData/."""
    folder, name = os.path.split(os.path.abspath(path))
    match = _UNPACKED.match(name)
    if not match or os.path.basename(folder).lower() != "_outdata":
        return "", -1
    entry = int(match.group(1))
    parent = os.path.dirname(folder)
    try:
        names = sorted(os.listdir(parent))
    except OSError:
        names = []
    archives = [n for n in names if os.path.isfile(os.path.join(parent, n))
                and (n.lower() == "databin" or n.lower().endswith((".databin", ".bin")))]
    return (os.path.join(parent, archives[0]) if len(archives) == 1 else ""), entry


def remember(objects, source, game, skeleton, flip_v, triangle_list):
    databin, entry = archive_of(source)
    settings = {
        "tmc_model": uuid.uuid4().hex,
        "tmc_source": os.path.abspath(source),
        "tmc_game": game,
        "tmc_skeleton": int(skeleton),
        "tmc_flip_v": int(flip_v),
        "tmc_triangle_list": int(triangle_list),
        "tmc_databin": databin,
        "tmc_entry": entry,
    }
    for ob in objects:
        for key, value in settings.items():
            ob[key] = value
    return settings


def _settings(ob):
    return {key: ob[key] for key in KEYS if key in ob}


def _models(objects):
    """{model id: [objects]} of the imported objects among objects."""
    found = {}
    for ob in objects:
        if "tmc_model" in ob and "tmc_source" in ob:
            found.setdefault(ob["tmc_model"], []).append(ob)
    return found


def _names(models):
    return ", ".join(sorted({os.path.basename(obs[0]["tmc_source"]) for obs in models.values()}))


def find(scene_objects, selected):
    """The imported model to export: the one the selected objects belong to, else the only one in the
    scene. Raises ValueError with the reason when there is none or the choice is not clear."""
    models = _models(selected)
    if len(models) > 1:
        raise ValueError("The selection holds objects of several imported models (%s); select the objects of one"
                         % _names(models))
    everything = _models(scene_objects)
    if not models:
        if not everything:
            raise ValueError("No imported TMC model in the scene: import one with File > Import > TMC model")
        if len(everything) > 1:
            raise ValueError("The scene holds several imported models (%s); select the objects of the one to export"
                             % _names(everything))
        models = everything
    key = next(iter(models))
    return Imported(_settings(everything[key][0]), everything[key])
