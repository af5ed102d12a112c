#!/usr/bin/env bash
# Runs the same commands with the Linux tmckit and with tmckit.exe under Wine, each side in a
# fresh copy of the same fixtures, and compares what they leave behind: every output file byte
# for byte (FBX files within a float tolerance, see fbxcompare.py), the console output (line
# ends and path separators normalised) and the exit codes. The Windows side is given its paths
# with backslashes.
#
# usage: compare.sh <tmckit> <tmckit.exe> <platform_check.exe> <make_fixtures> <work folder>
set -uo pipefail

linux_exe=$1
win_exe=$2
check_exe=$3
make_fixtures=$4
work=$5
here=$(cd "$(dirname "$0")" && pwd)

# Headless Wine in a private prefix; the accented fixture name needs a UTF-8 locale on the Unix
# side, which Wine maps to code page 1252 on the Windows side.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${TMCKIT_WINEPREFIX:-$work/../wineprefix}
unset DISPLAY WAYLAND_DISPLAY

rm -rf "$work"
mkdir -p "$work/fixtures"
"$make_fixtures" "$work/fixtures" || { echo "make_fixtures failed"; exit 1; }

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    start=$(date +%s)
    wineboot -i >/dev/null 2>&1
    echo "wineboot: $(( $(date +%s) - start )) s for a fresh prefix in $WINEPREFIX"
fi
# One server for all the runs below, ended when the script ends (or, should the script be
# killed, half a minute after the last run).
wineserver -p30
trap 'wineserver -k 2>/dev/null' EXIT

failures=0
fail() { echo "FAIL $case: $*"; failures=$((failures + 1)); }

# tk runs the tool of the current side; p writes a relative path with the side's separator.
tk() {
    local code
    if [ "$side" = linux ]; then "$linux_exe" "$@"; else wine "$win_exe" "$@"; fi
    code=$?
    echo "[exit $code]"
}
p() { if [ "$side" = linux ]; then echo "$1"; else echo "${1//\//\\}"; fi; }
# want notes whether a file the case must produce is there (beside the console record).
want() { if [ -f "$1" ]; then echo "written $1"; else echo "MISSING $1"; fi >>"$dir.want"; }

# The cases: each runs in the fixture copy of its side.
case_usage() { tk; tk TMCUNPACK model.tmc; tk nosuchcommand a b c; }
case_unpack() { tk tmcunpack model.tmc 0; }
case_unpack_mixed_case() { tk TmcUnpack model.tmc 0; }
case_unpack_repack() { tk tmcunpack model.tmc 0; tk tmcrepack; }
case_repack_last_slot() { tk tmcunpack model.tmc 0; tk tmcrepack x 5; }
case_repack_twice() { tk tmcunpack model.tmc 0; tk tmcrepack; mv _repack.tmc model.tmc; tk tmcunpack model.tmc 0; tk tmcrepack; }
case_big_endian_backslash() { tk tmcunpack "$(p models/big.tmc)" 0; }
case_ansi_name_backslash() { tk tmcunpack "$(p sub/dir/modél.tmc)" 0; }
case_info() { tk info model.tmc 0; tk info "$(p models/big.tmc)" 0; }
case_sample_unpack() { cd sample; tk tmcunpack sample.tmc 0; tk tmcrepack; }
case_sample_backslash() { tk tmcunpack "$(p sample/sample.tmc)" 0; }
case_textures() { tk tmcunpack "$(p tex/textured.tmc)" 0; tk tmcunpack "$(p tex/texbig.tmc)" 0; }
case_textures_ansi_name() { tk tmcunpack "$(p sub/dir/texé.tmc)" 0; }
case_import_dds() { cp tex/textured.* .; tk tmcunpack textured.tmc 0; tk ngpcImportDDS "$(p newdds/)" textured.tmc _unpack/ 0; }
case_import_dds_companion() { cp tex/textured.* .; tk tmcunpack textured.tmc 3; tk ngpcImportDDS "$(p newdds)" textured.tmc _unpack/ 3; }
case_import_dds_errors() { tk ngpcImportDDS "$(p nowhere/)" "$(p tex/textured.tmc)" _unpack/ 0; tk ngpcImportDDS newdds "$(p tex/missing.tmc)" _unpack/ 0; }
case_archive_unpack() { tk ngpcUnpack "$(p data/databin)"; }
case_archive_import_last() { tk ngpcImport "$(p data/new.dat)" "$(p data/databin)" 5; tk ngpcImport "$(p data/small.dat)" "$(p data/databin)" 5; }
case_archive_import_other() { tk ngpcImport "$(p data/new.dat)" "$(p data/databin)" 1; tk ngpcImport "$(p data/small.dat)" "$(p data/databin)" 1; tk ngpcImport "$(p data/empty.dat)" "$(p data/databin)" abc; }
case_archive_round_trip() { tk ngpcUnpack "$(p data/databin)"; tk ngpcImport "$(p _outData/00003_face.TMC)" "$(p data/databin)" 0; rm -r _outData; tk ngpcUnpack "$(p data/databin)"; }
case_archive_errors() { tk ngpcImport "$(p data/new.dat)" "$(p data/databin)" 6; tk ngpcImport "$(p data/missing.dat)" "$(p data/databin)" 2; tk ngpcImport "$(p data/new.dat)" "$(p data/nothing)" 2; tk ngpcUnpack "$(p data/nothing)"; tk ngpcUnpack "$(p data/new.dat)"; }
case_rich_info() { tk info "$(p rich/body.tmc)" 2; tk info "$(p rich/bébé.tmc)" 2; }
case_rich_info_json() { tk info "$(p rich/bodybig.tmc)" 5 --json; tk info "$(p rich/bébé.tmc)" 2 --json; }
case_rich_unpack() { tk tmcunpack "$(p rich/body.tmc)" 2; tk tmcunpack "$(p rich/bodybig.tmc)" 5; }
case_fbx_sample() { cd sample; tk tmc2fbx sample.tmc 0; want sample.tmc.fbx; }
case_fbx_rich() { tk tmc2fbx rich/body.tmc 2; want rich/body.tmc.fbx; tk tmc2fbx rich/bodybig.tmc 5 1 1 1 0; want rich/bodybig.tmc.fbx; tk tmc2fbx rich/body.tmc 2 1 0 0 1; }
# The FBX of a TMC named in the ANSI code page is named in UTF-8: the same name as on Linux.
case_fbx_ansi_backslash() { tk tmc2fbx "$(p rich/bébé.tmc)" 2; want rich/bébé.tmc.fbx; }
# Textures named from the root, in a folder named in the ANSI code page.
case_fbx_ansi_folder() { cd "dossier été"; tk tmc2fbx body.tmc 2 1 0 0 1; want body.tmc.fbx; tk tmc2fbx "$(p ../rich/body.tmc)" 2 1 1 0 1; }
case_not_a_tmc() { tk tmcunpack notatmc.tmc 0; tk tmcunpack missing.tmc 0; tk tmcrepack; }
# GLB files: the images decoded from the sample's DDS textures; the rich models' textures do not
# decode and are left out, each with its message.
case_glb_sample() { cd sample; tk tmc2glb sample.tmc 0; want sample.tmc.glb; tk tmc2glb sample.tmc auto 1 0 1 1; }
case_glb_rich() { tk tmc2glb rich/body.tmc 2; want rich/body.tmc.glb; tk tmc2glb rich/bodybig.tmc auto 1 1 1 0; want rich/bodybig.tmc.glb; }
case_glb_ansi_backslash() { tk tmc2glb "$(p rich/bébé.tmc)" 2; want rich/bébé.tmc.glb; tk tmc2glb "$(p sample/sample.tmc)" 0 0 1 1 1; want sample/sample.tmc.glb; }
case_glb_ansi_folder() { cd "dossier été"; tk tmc2glb body.tmc 2 0 0 0 1; want body.tmc.glb; }
case_glb_errors() { tk tmc2glb notatmc.tmc 0; tk tmc2glb missing.tmc auto; tk tmc2glb "$(p sub/dir/modél.tmc)" 0; tk tmc2glb model.tmc 9; }
# A model's path as the only argument (a file dropped on the executable): convert with its defaults.
case_dropped() { tk "$(p sample/sample.tmc)" </dev/null; want sample/sample.tmc.glb; }
case_version() { tk --version; tk convert --help; tk convert --format obj rich; tk convert -j 0 rich; tk convert; }
# convert: folders (the accented name among them) written under --out, a file that is not a TMC
# skipped, both formats with the sections, archives (extracted to a scratch folder and converted),
# models that fail; each prints the summary.
case_convert_folder() { tk convert --out "$(p out/all)" rich sample notatmc.tmc; want out/all/bébé.tmc.glb; want out/all/sample.tmc.glb; }
case_convert_formats() { tk convert --format fbx --format glb --unpack -j 1 --game 2 "$(p rich/body.tmc)" "dossier été"; want rich/body.tmc.fbx; want "dossier été/body.tmc.glb"; }
case_convert_archive() { tk convert --out out "$(p data/models.databin)"; want out/models/00000_fixture.TMC.glb; want out/models/00002_fixture.TMC.glb; tk convert --quiet "$(p data/databin)"; }
case_convert_failures() { tk convert --game 0 -j 2 sub tex "$(p sample/sample.tmc)"; tk convert --quiet nowhere "$(p sub/dir)"; }

cases=(usage unpack unpack_mixed_case unpack_repack repack_last_slot repack_twice big_endian_backslash
       ansi_name_backslash info sample_unpack sample_backslash textures textures_ansi_name
       import_dds import_dds_companion import_dds_errors archive_unpack archive_import_last
       archive_import_other archive_round_trip archive_errors rich_info rich_info_json rich_unpack
       fbx_sample fbx_rich fbx_ansi_backslash fbx_ansi_folder not_a_tmc glb_sample glb_rich glb_ansi_backslash
       glb_ansi_folder glb_errors dropped version convert_folder convert_formats convert_archive convert_failures)

# The Windows side writes its messages in the ANSI code page, but JSON in UTF-8 (the cases
# whose name ends in _json), and paths with the separators it was given (doubled in JSON).
# convert names its outputs by their full path, which is each side's own folder (Z: under Wine),
# reads an archive's models from a scratch folder of the system's, and says how long it took.
normalise() {
    tr -d '\r' | sed -e 's|\\\\|/|g' | tr '\\' '/' |
        sed -e "s|Z:$base/wine/|<work>/|g; s|$base/linux/|<work>/|g; s|time: [0-9.]* s|time: <t> s|" \
            -e 's|[^ ]*/tmckit-archive-[0-9]*-[0-9]*/|<scratch>/|g'
}
normalise_wine() { if [[ $case == *_json ]]; then normalise; else iconv -f WINDOWS-1252 -t UTF-8 | normalise; fi; }

for case in "${cases[@]}"; do
    for side in linux wine; do
        dir="$work/$case/$side"
        mkdir -p "$dir"
        cp -a "$work/fixtures/." "$dir/"
        (cd "$dir" && "case_$case" >"../$side.out" 2>"../$side.err")
    done
    base="$work/$case"
    if cat "$base"/*.want 2>/dev/null | grep -q '^MISSING'; then
        fail "a file it must write is missing"
        grep -H '^MISSING' "$base"/*.want
    fi
    if ! cmp -s <(normalise <"$base/linux.out") <(normalise_wine <"$base/wine.out"); then
        fail "console output differs"
        diff <(normalise <"$base/linux.out") <(normalise_wine <"$base/wine.out") | head -20
        sed 's/^/  wine stderr: /' "$base/wine.err" | head -5
    fi
    # Same set of files and folders, then the same contents.
    if ! diff <(cd "$base/linux" && find . | LC_ALL=C sort) <(cd "$base/wine" && find . | LC_ALL=C sort) >"$base/tree.diff"; then
        fail "the output trees differ"
        head -20 "$base/tree.diff"
    fi
    while IFS= read -r -d '' file; do
        other="$base/wine/${file#./}"
        [ -f "$other" ] || continue
        if ! cmp -s "$base/linux/$file" "$other"; then
            case "$file" in
                *.fbx | *.FBX)
                    # Paths given with backslashes or in the ANSI code page end up in the FBX's strings.
                    paths=()
                    [[ $case == *backslash* || $case == *ansi* ]] && paths=(--paths)
                    # Textures named by their full path hold each side's own folder.
                    paths+=(--roots "$(cd "$base/linux" && pwd -P)" "$(cd "$base/wine" && pwd -P)")
                    if ! python3 "$here/fbxcompare.py" "${paths[@]}" "$base/linux/$file" "$other"; then
                        fail "$file differs beyond the float tolerance"
                    fi ;;
                *.glb)
                    # The same values, floats within a tolerance (see glbcompare.py).
                    python3 "$here/glbcompare.py" "$base/linux/$file" "$other" || fail "$file differs beyond the float tolerance" ;;
                *) fail "$file differs" ;;
            esac
        fi
    done < <(cd "$base/linux" && find . -type f -print0)
    echo "case $case: $(grep -c "^\[exit" "$base/linux.out") commands, $(cd "$base/linux" && find . -type f | wc -l) files"
done

# The platform layer's own checks, with an accented name passed on the command line.
mkdir -p "$work/platform_check"
(cd "$work/platform_check" && wine "$check_exe" "modél") || { case=platform_check; fail "see above"; }

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "Linux and Windows builds agree on ${#cases[@]} cases"
