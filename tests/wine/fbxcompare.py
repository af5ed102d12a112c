#!/usr/bin/env python3
"""Compares two binary FBX files node by node: names, property types and all values must match,
except floating-point values (F, D, f, d), which may differ by 1e-6 relative to their size (at
least 1). Record offsets and array compression are not compared, only what they hold.
With --paths, strings are compared as paths written by the two systems: '\\' counts as '/', and
the second file's strings, when they are not UTF-8, are read in code page 1252 (the Windows
build keeps the ANSI bytes of the paths it was given).
With --roots A B, the two files were written in the folders A (first file) and B (second file, a
Unix folder seen by Wine as Z:\\...): strings holding a path from the root (textures named by their
full path) are compared with each side's folder taken out, and the footers, whose padding follows
the file's length, are compared without it.
usage: fbxcompare.py [--paths] [--roots A B] a.fbx b.fbx   (exit 0 when equal, 1 with the first differences)"""
import struct
import sys
import zlib

MAGIC = b"Kaydara FBX Binary  \x00"
TOLERANCE = 1e-6
ARRAY_FORMATS = {"f": "f", "d": "d", "l": "q", "i": "i", "b": "B"}
SCALAR_FORMATS = {"Y": "h", "C": "B", "I": "i", "F": "f", "D": "d", "L": "q"}


class FbxError(Exception):
    pass


def read_nodes(data, pos, end, version):
    wide = version >= 7500
    head = "<QQQB" if wide else "<IIIB"
    head_size = struct.calcsize(head)
    nodes = []
    while pos + head_size <= end:
        end_offset, count, _, name_len = struct.unpack_from(head, data, pos)
        if end_offset == 0:
            return nodes, pos + head_size
        if end_offset > end or end_offset <= pos:
            raise FbxError("node record at %d ends at %d" % (pos, end_offset))
        pos += head_size
        name = data[pos:pos + name_len].decode("latin-1")
        pos += name_len
        props = []
        for _ in range(count):
            kind = chr(data[pos])
            pos += 1
            if kind in SCALAR_FORMATS:
                fmt = "<" + SCALAR_FORMATS[kind]
                props.append((kind, struct.unpack_from(fmt, data, pos)[0]))
                pos += struct.calcsize(fmt)
            elif kind in ARRAY_FORMATS:
                length, encoding, stored = struct.unpack_from("<III", data, pos)
                pos += 12
                raw = data[pos:pos + stored]
                pos += stored
                if encoding == 1:
                    raw = zlib.decompress(raw)
                fmt = "<%d%s" % (length, ARRAY_FORMATS[kind])
                props.append((kind, list(struct.unpack(fmt, raw))))
            elif kind in "SR":
                (length,) = struct.unpack_from("<I", data, pos)
                pos += 4
                props.append((kind, bytes(data[pos:pos + length])))
                pos += length
            else:
                raise FbxError("unknown property type %r in %s" % (kind, name))
        children = []
        if pos < end_offset:
            children, pos = read_nodes(data, pos, end_offset, version)
        pos = end_offset
        nodes.append((name, props, children))
    return nodes, pos


def load(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(MAGIC) or len(data) < 27:
        raise FbxError("%s is not a binary FBX file" % path)
    (version,) = struct.unpack_from("<I", data, 23)
    nodes, pos = read_nodes(data, 27, len(data), version)
    return version, nodes, data[pos:]


def close(a, b):
    return abs(a - b) <= TOLERANCE * max(1.0, abs(a), abs(b))


PATHS = False
ROOTS = None


def without_root(path, root):
    """The path (already with '/' separators) with the folder `root` (a Unix path) at its start replaced."""
    for prefix in (root.encode("utf-8"), b"Z:" + root.encode("utf-8")):
        if path.startswith(prefix + b"/") or path.lower().startswith(prefix.lower() + b"/"):
            return b"<root>" + path[len(prefix):]
    return path


def as_path(raw, ansi):
    if ansi:
        try:
            raw.decode("utf-8")
        except UnicodeDecodeError:
            raw = raw.decode("cp1252", errors="replace").encode("utf-8")
    return raw.replace(b"\\", b"/")


def compare(a, b, where, problems):
    if len(a) != len(b):
        problems.append("%s: %d nodes against %d" % (where, len(a), len(b)))
        return
    for (na, pa, ca), (nb, pb, cb) in zip(a, b):
        here = where + "/" + na
        if na != nb or len(pa) != len(pb):
            problems.append("%s: node %s(%d properties) against %s(%d)" % (where, na, len(pa), nb, len(pb)))
            continue
        for k, ((ta, va), (tb, vb)) in enumerate(zip(pa, pb)):
            if ta != tb:
                problems.append("%s property %d: type %s against %s" % (here, k, ta, tb))
            elif ta in "FD":
                if not close(va, vb):
                    problems.append("%s property %d: %r against %r" % (here, k, va, vb))
            elif ta in "fd":
                if len(va) != len(vb) or not all(close(x, y) for x, y in zip(va, vb)):
                    problems.append("%s property %d: float arrays differ" % (here, k))
            elif ta == "S" and (PATHS or ROOTS):
                sa, sb = as_path(va, False), as_path(vb, PATHS)
                if ROOTS:
                    sa, sb = without_root(sa, ROOTS[0]), without_root(sb, ROOTS[1])
                if sa != sb:
                    problems.append("%s property %d: %r against %r" % (here, k, va, vb))
            elif va != vb:
                problems.append("%s property %d: values differ" % (here, k))
        compare(ca, cb, here, problems)


def main():
    global PATHS, ROOTS
    args = sys.argv[1:]
    if args and args[0] == "--paths":
        PATHS = True
        args = args[1:]
    if args and args[0] == "--roots":
        ROOTS = (args[1].rstrip("/"), args[2].rstrip("/"))
        args = args[3:]
    try:
        va, na, fa = load(args[0])
        vb, nb, fb = load(args[1])
    except (FbxError, struct.error, zlib.error, IndexError) as e:
        print("fbxcompare: %s" % e)
        return 1
    problems = []
    if va != vb:
        problems.append("versions %d and %d" % (va, vb))
    compare(na, nb, "", problems)
    # The footer: 16 bytes, zeros padding the file to a multiple of 16, then 140 fixed bytes.
    same_footer = fa == fb or ((PATHS or ROOTS) and fa[:16] == fb[:16] and fa[-140:] == fb[-140:])
    if not same_footer:
        problems.append("the footers differ")
    for p in problems[:20]:
        print("fbxcompare: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
