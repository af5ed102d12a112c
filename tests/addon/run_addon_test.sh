#!/usr/bin/env bash
# The Blender add-on's test: packages the add-on (scripts/package-addon.sh), writes the fixture
# models, and runs addon_test.py in Blender in background mode with a user scripts folder of its
# own (BLENDER_USER_SCRIPTS), into which the test installs the zip. Exit status 77 (skipped) when
# blender is not installed.
#   run_addon_test.sh <tmckit> <make_fixtures> <work folder>      BLENDER names the program
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmckit=$1
make_fixtures=$2
work=$3
blender=${BLENDER:-blender}
if ! command -v "$blender" >/dev/null 2>&1; then
    echo "SKIPPED: blender is not installed"
    exit 77
fi
rm -rf "$work" && mkdir -p "$work/fixtures" "$work/scripts" "$work/tmp"
"$make_fixtures" "$work/fixtures"
zip=$(bash "$here/../../scripts/package-addon.sh" "$work")
export BLENDER_USER_SCRIPTS="$work/scripts" TMPDIR="$work/tmp"
status=0
"$blender" -b --factory-startup -noaudio --python-exit-code 1 --python "$here/addon_test.py" -- \
    "$tmckit" "$work/fixtures" "$work" "$zip" >"$work/blender.log" 2>&1 || status=$?
grep -E "^(CHECK|FAIL|SKIPPED|PASS)" "$work/blender.log" || true
if [ "$status" != 0 ]; then
    cat "$work/blender.log"
    exit 1
fi
# Nothing of the add-on's temporary folders stays behind.
if [ -n "$(ls -A "$work/tmp")" ]; then
    echo "FAIL: left in the temporary folder: $(ls -A "$work/tmp")"
    exit 1
fi
