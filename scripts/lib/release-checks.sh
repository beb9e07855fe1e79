#!/usr/bin/env bash
# release-checks.sh - the release ZIP, checked as its receiver would, after the
# 32-bit suite has run on build/win32: made by scripts/release, holding the
# very binaries the suite tested; rebuilt from a copy of the tree in another
# folder, the same bytes; signed with a throwaway CA, verified, and refused
# once a byte changes.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
# The copy below is no git clone: both builds take the commit, and its time,
# from here.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export QLFF_SOURCE_COMMIT=${QLFF_SOURCE_COMMIT:-$(git rev-parse HEAD)}
if [ -z "${QLFF_SOURCE_CLEAN:-}" ]; then
    if [ -z "$(git status --porcelain --untracked-files=normal)" ]; then
        QLFF_SOURCE_CLEAN=yes
    else
        QLFF_SOURCE_CLEAN="no: the tree held changes not in the commit"
    fi
fi
export QLFF_SOURCE_CLEAN

say "release: scripts/release, then the ZIP checked against what the suite tested"
scripts/release --build-dir build/release >/dev/null
zip=$(echo build/release/package/qlffhook-*-win32.zip)
python3 scripts/check-release.py "$zip" --tested build/win32/bin

say "release: the same commit rebuilt in other folders gives the same ZIP"
elsewhere=$(mktemp -d /tmp/qlffhook-rebuild.XXXXXX)
trap 'rm -rf "$elsewhere"' EXIT
mkdir "$elsewhere/source"
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$elsewhere/source"
(cd "$elsewhere/source" && scripts/release --build-dir "$elsewhere/another-build-folder" >/dev/null)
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
scripts/release --build-dir build/release-signed "${signing[@]}" | grep -E "authenticode-sign|sha256"
python3 scripts/check-release.py build/release-signed/package/qlffhook-*-win32.zip --ca "$ca/ca.pem" "${stamped[@]}"
