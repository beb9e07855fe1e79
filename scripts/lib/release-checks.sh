#!/usr/bin/env bash
# release-checks.sh - the release ZIP, checked as its receiver would, once
# build/win32 is built (the 32-bit suite tests it beside): that build packaged,
# holding the very binaries the suite tests, its build record saying what the sources
# are; made again by scripts/release from a copy of the tree in another
# folder, without the tests, the same bytes; signed with a throwaway CA,
# verified, and refused once a byte changes; refused once its sources change,
# and recorded anew when packaged again. Each build is made once: the ZIP of
# the tested build needs no build of its own, and the signed ZIP is packaged
# from the other folder's build (signing happens as the ZIP is made, to the
# copies it holds), so scripts/release builds nothing again there.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
# The copy below is no git clone: its build takes the commit, whether this
# tree is clean, the digest of its files and the commit's time from here.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
field() { scripts/lib/source-state.py . | sed -n "s/^$1: //p"; }
QLFF_SOURCE_COMMIT=$(field commit)
QLFF_SOURCE_CLEAN=$(field "clean checkout of that commit")
QLFF_SOURCE_DIGEST=$(field "source digest")
export QLFF_SOURCE_COMMIT QLFF_SOURCE_CLEAN QLFF_SOURCE_DIGEST

say "release: the tested build packaged, then the ZIP checked against what the suite tested and the sources"
package_tested() { (cd build/win32 && cpack --config CPackConfig.cmake >cpack.log 2>&1) || { cat build/win32/cpack.log >&2; exit 1; }; }
rm -rf build/win32/package
package_tested
zip=$(echo build/win32/package/qlffhook-*-win32.zip)
python3 scripts/check-release.py "$zip" --tested build/win32/bin --source .

say "release: scripts/release in other folders, from a copy of the tree, gives the same ZIP"
elsewhere=$(mktemp -d /tmp/qlffhook-rebuild.XXXXXX)
trap 'rm -rf "$elsewhere"' EXIT
mkdir "$elsewhere/source"
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$elsewhere/source"
"$elsewhere/source/scripts/release" --build-dir "$elsewhere/another-build-folder" >/dev/null
again=$(echo "$elsewhere"/another-build-folder/package/qlffhook-*-win32.zip)
if ! cmp "$zip" "$again"; then
    echo "scripts/test: FAILED: two release builds of the same tree differ; diffoscope shows where:" >&2
    NO_RECOMMENDS=1 install_packages diffoscope && diffoscope "$zip" "$again" >&2 || true
    exit 1
fi
echo "identical: $zip and $again ($(sha256sum <"$zip" | cut -d' ' -f1))"

say "release: signed with a throwaway CA, verified, a changed byte refused"
ca="$elsewhere/ca"
mkdir "$ca"
scripts/lib/make-throwaway-ca "$ca"
signing=(--cert "$ca/signer.pem" --key "$ca/signer.key" --ca "$ca/ca.pem")
stamped=()
if scripts/lib/authenticode-sign --can-stamp-offline; then
    signing+=(--tsa-cert "$ca/tsa.pem" --tsa-key "$ca/tsa.key")
    stamped=(--timestamped)
else
    echo "this osslsigncode cannot stamp by itself: the signatures are checked without a timestamp"
fi
rm -rf build/release-signed
"$elsewhere/source/scripts/release" --build-dir "$elsewhere/another-build-folder" \
    --package-dir "$PWD/build/release-signed/package" "${signing[@]}" | grep -E "authenticode-sign|sha256"
python3 scripts/check-release.py build/release-signed/package/qlffhook-*-win32.zip --ca "$ca/ca.pem" "${stamped[@]}"

say "release: sources changed after the build: the old ZIP is refused, packaging waits for a build, the new record says so"
# What a developer does who configures, builds, then changes a source: each handler now logs another line.
handlers="$elsewhere/source/hook/PhaseHandlers.cpp"
sed -i 's/"In " #name/"In " #name ", changed"/' "$handlers"
grep -q '"In " #name ", changed"' "$handlers" || {
    echo "scripts/test: FAILED: $handlers has no handler line to change: this check changes no source" >&2
    exit 1
}
if python3 scripts/check-release.py "$again" --source "$elsewhere/source" 2>"$elsewhere/refused.txt"; then
    echo "scripts/test: FAILED: check-release.py took a build record older than its sources" >&2
    exit 1
fi
grep -E "does not match the sources" "$elsewhere/refused.txt"
package_again() { (cd "$elsewhere/another-build-folder" && cpack --config CPackConfig.cmake >cpack.log 2>&1); }
if package_again; then
    echo "scripts/test: FAILED: cpack packaged binaries older than their sources" >&2
    exit 1
fi
grep -m1 -E "not those the binaries were built from" "$elsewhere/another-build-folder/cpack.log"
cmake --build "$elsewhere/another-build-folder" >/dev/null
package_again || { cat "$elsewhere/another-build-folder/cpack.log" >&2; exit 1; }
python3 scripts/check-release.py "$again" --source "$elsewhere/source"
python3 - "$again" <<'EOF'
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
files = {name.split("/", 1)[1]: name for name in archive.namelist()}
record = archive.read(files["BUILD-RECORD.txt"]).decode()
print("".join(line + "\n" for line in record.splitlines() if line.startswith(("clean checkout", "source digest"))), end="")
if "clean checkout of that commit: no" not in record or b"PostPayloadUninstallProc, changed" not in archive.read(files["qlffhook.dll"]):
    sys.exit("scripts/test: FAILED: the ZIP made after the change does not hold it, or its record does not say so")
EOF

