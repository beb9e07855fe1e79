# firefox_machine.sh - sourced by the Windows shell tests: a Firefox 3.6 of the test's own in the Wine prefix.
#
# After `. firefox_machine.sh WINE_RUN NAME`: $work is a fresh folder on the
# prefix's drive C (C:\$name; wine_work.sh), Firefox is registered with its
# folder at C:\$name\Firefox, and the machine's own two registry keys are
# put back as they were, and $work removed, when the test ends (extra
# clean-up: add it to `at_exit`). fail MESSAGE ends the test.
wine_run=$1
. "$(dirname "${BASH_SOURCE[0]}")/wine_work.sh" "$2"
app_paths='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\firefox.exe'
mozilla='HKLM\SOFTWARE\Mozilla\Mozilla Firefox'
at_exit=()
reg() { "$wine_run" reg "$@" >/dev/null 2>&1 </dev/null; }
saved=()
for key in "$app_paths" "$mozilla"; do
    file="C:\\$name\\saved-${#saved[@]}.reg"
    if reg export "$key" "$file" /y; then saved+=("$key=$file"); else saved+=("$key="); fi
done
firefox_machine_cleanup() {
    for step in "${at_exit[@]}"; do eval "$step" || true; done
    for entry in "${saved[@]}"; do
        reg delete "${entry%%=*}" /f || true
        [ -z "${entry#*=}" ] || reg import "${entry#*=}" || echo "FAILED: ${entry%%=*} not put back" >&2
    done
    rm -rf "$work"
}
trap firefox_machine_cleanup EXIT
reg add "$app_paths" /v Path /d "C:\\$name\\Firefox" /f || fail "the registry cannot be set"
reg add "$mozilla" /v CurrentVersion /d 3.6 /f || fail "the registry cannot be set"
# old_firefox_files: Firefox's plugins folder with an older plug-in, and the
# old extension's folder ($extension), as an earlier install leaves them.
extension="$work/Firefox/extensions/{5D3B7E21-9A4F-4C08-B6E2-3F71C0A94D58}"
old_firefox_files() {
    mkdir -p "$work/Firefox/plugins" "$extension"
    echo "the old plug-in" >"$work/Firefox/plugins/npQuillet.dll"
}
# free_drive_letter: sets $letter to a drive letter (lower case) that the
# prefix maps to nothing; the link the test makes for it goes when it ends.
free_drive_letter() {
    letter=
    for candidate in q r s t u v w x y; do
        if [ ! -e "$prefix/dosdevices/$candidate:" ] && [ ! -L "$prefix/dosdevices/$candidate:" ]; then
            letter=$candidate
            break
        fi
    done
    [ -n "$letter" ] || fail "no drive letter is free in the prefix"
    at_exit+=("rm -f '$prefix/dosdevices/$letter:'")
}
