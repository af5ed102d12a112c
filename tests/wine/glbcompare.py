#!/usr/bin/env python3
"""Compares two GLB files by what they hold: the JSON chunks as values, and the binary chunks by
buffer view. Numbers that are not integers, and the floats of the buffer views that only FLOAT
accessors read, may differ by 1e-6 relative to their size (at least 1): the two builds' maths
libraries round the last bits of a bone's rotation or inverse bind matrix apart. PNG images are
compared by their pixels: the two builds may compress them apart (libdeflate where the build has
it, zlib elsewhere), so their sizes, and the offsets of the views after them, may differ too.
Everything else (names, indices, joints, the bytes between views, zeros) must be equal.
usage: glbcompare.py a.glb b.glb   (exit 0 when equal, 1 with the first differences)"""
import json
import struct
import sys
import zlib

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


def placed(where, key):
    """Whether a JSON value places bytes in the binary chunk, which follows the images' sizes."""
    return (where.startswith("/bufferViews/") and key == "byteOffset") or (
        where.startswith("/buffers/") and key == "byteLength")


def compare_json(a, b, where, problems):
    if isinstance(a, dict) and isinstance(b, dict):
        if sorted(a) != sorted(b):
            problems.append("%s: keys %s against %s" % (where or "/", sorted(a), sorted(b)))
            return
        for key in a:
            if not placed(where, key) and not (where.startswith("/bufferViews/") and key == "byteLength"):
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


def image_views(document):
    """The buffer views that hold PNG images."""
    return {image["bufferView"] for image in document.get("images", [])
            if "bufferView" in image and image.get("mimeType") == "image/png"}


def png_pixels(data):
    """(IHDR fields, the unfiltered rows) of a PNG of 8-bit samples."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise GlbError("an image is not a PNG file")
    pos, header, idat = 8, None, []
    while pos + 8 <= len(data):
        size, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + size]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + size
    if not header or header[2] != 8:
        raise GlbError("a PNG image without an IHDR of 8-bit samples")
    width, height, _, colour = header[:4]
    bpp = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(b"".join(idat))
    stride = width * bpp
    rows, above = [], bytearray(stride)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - bpp] if i >= bpp else 0
            up, corner = above[i], above[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(row))
        above = row
    return header, rows


def same_image(pa, pb):
    """Whether two PNG files hold the same pixels: the same filtered rows (both builds filter by
    the same rule) are enough; otherwise the rows are unfiltered and compared."""
    def filtered(data):
        pos, parts = 8, []
        while pos + 8 <= len(data):
            size, kind = struct.unpack_from(">I4s", data, pos)
            if kind == b"IHDR" or kind == b"IDAT":
                parts.append((kind, data[pos + 8:pos + 8 + size]))
            pos += 12 + size
        ihdr = [body for kind, body in parts if kind == b"IHDR"]
        return ihdr, zlib.decompress(b"".join(body for kind, body in parts if kind == b"IDAT"))
    if filtered(pa) == filtered(pb):
        return True
    return png_pixels(pa) == png_pixels(pb)


def compare_binary(document, other, a, b, problems):
    floats = float_views(document)
    images = image_views(document)
    views_a, views_b = document.get("bufferViews", []), other.get("bufferViews", [])
    covered_a, covered_b = bytearray(len(a)), bytearray(len(b))
    for index, (va, vb) in enumerate(zip(views_a, views_b)):
        sa, sb = va.get("byteOffset", 0), vb.get("byteOffset", 0)
        ea, eb = sa + va["byteLength"], sb + vb["byteLength"]
        if va.get("buffer", 0) != 0 or ea > len(a) or eb > len(b):
            problems.append("buffer view %d lies outside the binary chunk" % index)
            continue
        covered_a[sa:ea] = b"\x01" * (ea - sa)
        covered_b[sb:eb] = b"\x01" * (eb - sb)
        pa, pb = a[sa:ea], b[sb:eb]
        if pa == pb:
            continue
        if index in images:
            try:
                if not same_image(pa, pb):
                    problems.append("buffer view %d: the images' pixels differ" % index)
            except (GlbError, zlib.error, struct.error, KeyError, IndexError) as e:
                problems.append("buffer view %d: %s" % (index, e))
        elif len(pa) != len(pb):
            problems.append("buffer view %d: %d bytes against %d" % (index, len(pa), len(pb)))
        elif index in floats and len(pa) % 4 == 0:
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
    if len(views_a) != len(views_b):
        problems.append("%d buffer views against %d" % (len(views_a), len(views_b)))
    for data, covered, name in ((a, covered_a, "first"), (b, covered_b, "second")):
        gaps = [k for k in range(len(data)) if not covered[k] and data[k] != 0]
        if gaps:
            problems.append("the %s file's bytes between buffer views are not zeros (at %d)" % (name, gaps[0]))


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
        compare_binary(da, db, ba, bb, problems)
    for p in problems[:20]:
        print("glbcompare: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
