# wine_work.sh - sourced by the Windows shell tests: a fresh folder of the test's own on the Wine prefix's drive C.
#
# After `. wine_work.sh NAME`: $prefix is the Wine prefix, $work a fresh
# folder on its drive C (C:\$name, named after NAME), removed when the test
# ends; fail MESSAGE ends the test.
prefix=${WINEPREFIX:-${QLFF_WINEPREFIX:?the Wine prefix}}
work=$(mktemp -d "$prefix/drive_c/qlff-$1-XXXXXX")
trap 'rm -rf "$work"' EXIT
name=$(basename "$work")
fail() { echo "FAILED: $*" >&2; exit 1; }
