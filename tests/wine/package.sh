#!/usr/bin/env bash
# Checks the Windows package: unpacks tmckit-<version>-win64.zip (with Python's zipfile), which must
# hold exactly tmckit.exe, README.md, LICENSE and the Blender add-on's io_scene_tmc-<version>.zip in
# the folder tmckit-<version>-win64/, the texts as in the source folder, the add-on's zip holding its
# folder io_scene_tmc/ with __init__.py and blender_manifest.toml, and the program stripped (no
# symbol table); then runs the unpacked
# program under Wine: --version names the version, and the sample model dropped on it (its path as
# the only argument) and converted to both formats gives the files the Linux build writes.
#
# usage: package.sh <zip> <version> <source folder> <tmckit> <make_fixtures> <work folder>
set -uo pipefail

zip=$1
version=$2
source=$3
linux_exe=$4
make_fixtures=$5
work=$6
here=$(cd "$(dirname "$0")" && pwd)
top=tmckit-$version-win64

export LC_ALL=C.UTF-8 LANG=C.UTF-8
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${TMCKIT_WINEPREFIX:-$work/../wineprefix}
unset DISPLAY WAYLAND_DISPLAY

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work/unpacked" "$work/linux" "$work/wine"
[ "$(basename "$zip")" = "$top.zip" ] || fail "the package is named $(basename "$zip"), not $top.zip"
python3 - "$zip" "$work/unpacked" "$top" "$version" <<'EOF' || fail "the package's contents"
import struct, sys, zipfile
path, into, top, version = sys.argv[1:]
addon = "io_scene_tmc-%s.zip" % version
with zipfile.ZipFile(path) as z:
    files = sorted(i.filename for i in z.infolist() if not i.is_dir())
    want = sorted(top + "/" + name for name in ("tmckit.exe", "README.md", "LICENSE", addon))
    if files != want:
        sys.exit("the package holds %s, not %s" % (files, want))
    z.extractall(into)
with zipfile.ZipFile("%s/%s/%s" % (into, top, addon)) as z:
    names = set(z.namelist())
    for name in ("io_scene_tmc/__init__.py", "io_scene_tmc/blender_manifest.toml"):
        if name not in names:
            sys.exit("%s holds no %s" % (addon, name))
    if ('version = "%s"' % version) not in z.read("io_scene_tmc/blender_manifest.toml").decode():
        sys.exit("%s's manifest does not name version %s" % (addon, version))
# A stripped PE file has no COFF symbol table: its pointer and count are 0.
with open("%s/%s/tmckit.exe" % (into, top), "rb") as f:
    exe = f.read()
pe = struct.unpack_from("<I", exe, 0x3C)[0]
if exe[:2] != b"MZ" or exe[pe:pe + 4] != b"PE\0\0":
    sys.exit("tmckit.exe is not a PE file")
machine, _, _, symbols, count = struct.unpack_from("<HHIII", exe, pe + 4)
if machine != 0x8664:
    sys.exit("tmckit.exe is not for x86-64 (machine 0x%x)" % machine)
if symbols or count:
    sys.exit("tmckit.exe is not stripped (%d symbols)" % count)
EOF
exe="$work/unpacked/$top/tmckit.exe"
for text in README.md LICENSE; do
    cmp -s "$source/$text" "$work/unpacked/$top/$text" || fail "$text differs from the source folder's"
done
[ -f "$exe" ] || { echo "FAIL: no tmckit.exe to run"; exit 1; }

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
fi
wineserver -p30
trap 'wineserver -k 2>/dev/null' EXIT

shown=$(wine "$exe" --version | tr -d '\r')
[ "$shown" = "tmckit $version" ] || fail "--version prints \"$shown\""

"$make_fixtures" "$work/fixtures" || { echo "FAIL: make_fixtures"; exit 1; }
for side in linux wine; do
    cp -a "$work/fixtures/sample" "$work/$side/"
    if [ $side = linux ]; then
        (cd "$work/$side" && "$linux_exe" sample/sample.tmc && "$linux_exe" tmc2fbx sample/sample.tmc 0) >"$work/$side.out"
    else
        (cd "$work/$side" && wine "$exe" 'sample\sample.tmc' </dev/null && wine "$exe" tmc2fbx 'sample\sample.tmc' 0) >"$work/$side.out"
    fi || fail "the $side build's conversion failed (see $work/$side.out)"
done
python3 "$here/glbcompare.py" "$work/linux/sample/sample.tmc.glb" "$work/wine/sample/sample.tmc.glb" ||
    fail "the GLB differs from the Linux build's"
python3 "$here/fbxcompare.py" --paths "$work/linux/sample/sample.tmc.fbx" "$work/wine/sample/sample.tmc.fbx" ||
    fail "the FBX differs from the Linux build's"
diff -r -x '*.glb' -x '*.fbx' "$work/linux/sample" "$work/wine/sample" >/dev/null ||
    fail "the textures or sections differ from the Linux build's"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "$top.zip: tmckit.exe (stripped), README.md, LICENSE; the unpacked program converts as the Linux build does"
