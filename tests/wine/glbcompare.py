#!/usr/bin/env python3
"""Compares two GLB files by what they hold: the JSON chunks as values, and the binary chunks by
buffer view. Numbers that are not integers, and the floats of the buffer views that only FLOAT
accessors read, may differ by 1e-6 relative to their size (at least 1): the two builds' maths
libraries round the last bits of a bone's rotation or inverse bind matrix apart. Everything
else (names, indices, joints, the PNG images, the bytes between views) must be equal.
usage: glbcompare.py a.glb b.glb   (exit 0 when equal, 1 with the first differences)"""
import json
import struct
import sys

TOLERANCE = 1e-6
FLOAT = 5126


class GlbError(Exception):
    pass


def load(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 20 or data[:4] != b"glTF":
        raise GlbError("%s is not a GLB file" % path)
    version, length = struct.unpack_from("<II", data, 4)
    if version != 2 or length != len(data):
        raise GlbError("%s: version %d, length %d of %d bytes" % (path, version, length, len(data)))
    chunks, pos = [], 12
    while pos + 8 <= len(data):
        size, kind = struct.unpack_from("<II", data, pos)
        if pos + 8 + size > len(data):
            raise GlbError("%s: a chunk of %d bytes at %d runs past the end" % (path, size, pos))
        chunks.append((kind, data[pos + 8:pos + 8 + size]))
        pos += 8 + size
    if not chunks or chunks[0][0] != 0x4E4F534A:
        raise GlbError("%s: no JSON chunk first" % path)
    document = json.loads(chunks[0][1].decode("utf-8"))
    binary = chunks[1][1] if len(chunks) > 1 else b""
    return document, binary


def close(a, b):
    return abs(a - b) <= TOLERANCE * max(1.0, abs(a), abs(b))


def compare_json(a, b, where, problems):
    if isinstance(a, dict) and isinstance(b, dict):
        if sorted(a) != sorted(b):
            problems.append("%s: keys %s against %s" % (where or "/", sorted(a), sorted(b)))
            return
        for key in a:
            compare_json(a[key], b[key], where + "/" + key, problems)
    elif isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            problems.append("%s: %d items against %d" % (where, len(a), len(b)))
            return
        for k, (x, y) in enumerate(zip(a, b)):
            compare_json(x, y, "%s/%d" % (where, k), problems)
    elif isinstance(a, float) or isinstance(b, float):
        if isinstance(a, bool) or isinstance(b, bool) or not close(a, b):
            problems.append("%s: %r against %r" % (where, a, b))
    elif a != b or type(a) != type(b):
        problems.append("%s: %r against %r" % (where, a, b))


def float_views(document):
    """The buffer views that only FLOAT accessors read."""
    kinds = {}
    for accessor in document.get("accessors", []):
        if "bufferView" in accessor:
            kinds.setdefault(accessor["bufferView"], set()).add(accessor["componentType"])
    return {view for view, types in kinds.items() if types == {FLOAT}}


def compare_binary(document, a, b, problems):
    if len(a) != len(b):
        problems.append("binary chunks of %d and %d bytes" % (len(a), len(b)))
        return
    floats = float_views(document)
    covered = bytearray(len(a))
    for index, view in enumerate(document.get("bufferViews", [])):
        start = view.get("byteOffset", 0)
        end = start + view["byteLength"]
        if view.get("buffer", 0) != 0 or end > len(a):
            problems.append("buffer view %d lies outside the binary chunk" % index)
            continue
        covered[start:end] = b"\x01" * (end - start)
        pa, pb = a[start:end], b[start:end]
        if pa == pb:
            continue
        if index in floats and len(pa) % 4 == 0:
            fa = struct.unpack("<%df" % (len(pa) // 4), pa)
            fb = struct.unpack("<%df" % (len(pb) // 4), pb)
            bad = [k for k, (x, y) in enumerate(zip(fa, fb)) if not close(x, y)]
            if bad:
                k = bad[0]
                problems.append("buffer view %d: %d floats differ, the first at %d: %r against %r"
                                % (index, len(bad), k, fa[k], fb[k]))
        else:
            k = next(i for i in range(len(pa)) if pa[i] != pb[i])
            problems.append("buffer view %d: bytes differ from %d on" % (index, k))
    gaps = [k for k in range(len(a)) if not covered[k] and a[k] != b[k]]
    if gaps:
        problems.append("the bytes between buffer views differ (at %d)" % gaps[0])


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    try:
        da, ba = load(sys.argv[1])
        db, bb = load(sys.argv[2])
    except (GlbError, OSError, struct.error, ValueError) as e:
        print("glbcompare: %s" % e)
        return 1
    problems = []
    compare_json(da, db, "", problems)
    if not problems:
        compare_binary(da, ba, bb, problems)
    for p in problems[:20]:
        print("glbcompare: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
