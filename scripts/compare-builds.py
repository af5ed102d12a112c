#!/usr/bin/env python3
"""Runs two builds of tmckit on the fixture builder's models and compares what they print, their
exit codes and every file they leave behind, byte for byte.

usage: scripts/compare-builds.py OLD_TMCKIT NEW_TMCKIT SEED_FOLDER [WORK_FOLDER]

SEED_FOLDER is what fuzz/make_fuzz_seeds writes (the fixture builder's models, texture and image
models included, each with its game type). Every model runs in the same folder under both builds
(so that printed paths agree): tmc2fbx and tmc2glb with the switches on and off, tmcunpack,
ngpcImportDDS after tmcunpack, convert to GLB, to FBX, to both with --unpack, and tmc2glb of the
model in a subfolder. Prints one line per difference and exits 1 when there is any. Empty texture
folders that only the old build made (tmc2fbx and tmc2glb made "dds/<stem>/" in the working folder
whatever the model held) are the intended change: they are counted apart.
"""
import filecmp
import os
import re
import shutil
import subprocess
import sys

MARKER = b"--part--"


def split_parts(data, max_parts):
    parts = []
    while len(parts) < max_parts - 1:
        at = data.find(MARKER)
        if at < 0:
            break
        parts.append(data[:at])
        data = data[at + len(MARKER):]
    parts.append(data)
    return parts


def companion_name(stem, game_type):
    return stem + (".ttgl" if game_type in (5, 6) else ".tmcl")


def runs(game_type):
    g = str(game_type)
    return [
        ("tmc2fbx", [["tmc2fbx", "m.tmc", g]]),
        ("tmc2fbx-off", [["tmc2fbx", "m.tmc", g, "0", "0", "0", "0"]]),
        ("tmc2glb", [["tmc2glb", "m.tmc", g]]),
        ("tmc2glb-off", [["tmc2glb", "m.tmc", g, "0", "0", "0", "0"]]),
        ("tmc2glb-sub", [["tmc2glb", "sub/m.tmc", g]]),
        ("tmcunpack", [["tmcunpack", "m.tmc", g]]),
        ("ngpcImportDDS", [["tmcunpack", "m.tmc", g], ["ngpcImportDDS", "textures/", "m.tmc", "_unpack/", g]]),
        ("convert-glb", [["convert", "--game", g, "-j", "1", "--out", "out", "m.tmc"]]),
        ("convert-fbx", [["convert", "--game", g, "-j", "1", "--format", "fbx", "--out", "out", "m.tmc"]]),
        ("convert-both", [["convert", "--game", g, "-j", "1", "--format", "fbx", "--format", "glb", "--unpack",
                           "--absolute-texture-paths", "m.tmc"]]),
    ]


def lay_out(folder, parts, game_type):
    os.makedirs(folder)
    for where in (folder, os.path.join(folder, "sub")):
        os.makedirs(where, exist_ok=True)
        with open(os.path.join(where, "m.tmc"), "wb") as f:
            f.write(parts[0])
        if len(parts) > 1:
            with open(os.path.join(where, companion_name("m", game_type)), "wb") as f:
                f.write(parts[1])
    os.makedirs(os.path.join(folder, "textures"))
    for k, dds in enumerate(parts[2:]):
        with open(os.path.join(folder, "textures", "%02d.dds" % k), "wb") as f:
            f.write(dds)


def run_case(exe, folder, commands):
    out = []
    for command in commands:
        p = subprocess.run([exe] + command, cwd=folder, capture_output=True, timeout=120)
        out.append(b"$ %s -> %d\n" % (" ".join(command).encode(), p.returncode) + p.stdout + p.stderr)
    # convert's summary gives the time it took.
    return re.sub(rb"time: [0-9.]+ s", b"time: - s", b"".join(out))


def tree(folder):
    entries = set()
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            entries.add(os.path.relpath(os.path.join(root, name), folder))
    return entries


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    old, new, seeds = (os.path.abspath(a) for a in sys.argv[1:4])
    work = os.path.abspath(sys.argv[4] if len(sys.argv) > 4 else "/tmp/tmckit-compare")
    shutil.rmtree(work, ignore_errors=True)
    models = []
    for target, count in (("tmc2fbx", 2), ("ddsimport", 99)):
        for name in sorted(os.listdir(os.path.join(seeds, target))):
            if "-gt" not in name:
                continue
            with open(os.path.join(seeds, target, name), "rb") as f:
                data = f.read()
            models.append((target + "-" + name, data[0] % 7, split_parts(data[1:], count)))
    differences = 0
    intended = 0
    cases = 0
    for model, game_type, parts in models:
        for case, commands in runs(game_type):
            if case == "ngpcImportDDS" and len(parts) < 3:
                continue
            here = os.path.join(work, "run")
            results = []
            for exe in (old, new):
                shutil.rmtree(here, ignore_errors=True)
                lay_out(here, parts, game_type)
                printed = run_case(exe, here, commands)
                kept = os.path.join(work, "old" if exe == old else "new")
                shutil.rmtree(kept, ignore_errors=True)
                shutil.move(here, kept)
                results.append(printed)
            cases += 1
            label = "%s %s" % (model, case)
            if results[0] != results[1]:
                differences += 1
                print("%s: output differs\n--- old\n%s--- new\n%s" % (label, results[0].decode(errors="replace"),
                                                                     results[1].decode(errors="replace")))
            a, b = os.path.join(work, "old"), os.path.join(work, "new")
            ta, tb = tree(a), tree(b)
            for only in sorted(ta - tb):
                if os.path.isdir(os.path.join(a, only)) and not any(t.startswith(only + "/") for t in ta - tb - {only}
                                                                     if not os.path.isdir(os.path.join(a, t))):
                    intended += 1
                    continue
                differences += 1
                print("%s: only the old build wrote %s" % (label, only))
            for only in sorted(tb - ta):
                differences += 1
                print("%s: only the new build wrote %s" % (label, only))
            for path in sorted(ta & tb):
                pa, pb = os.path.join(a, path), os.path.join(b, path)
                if os.path.isfile(pa) and not filecmp.cmp(pa, pb, shallow=False):
                    differences += 1
                    print("%s: %s differs" % (label, path))
    print("%d cases, %d differences, %d empty folders only the old build made" % (cases, differences, intended))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
