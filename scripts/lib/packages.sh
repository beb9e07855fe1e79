# packages.sh - installs missing Debian packages as root; sourced by scripts/test and scripts/demo.

# A heading, with the seconds since the run began (scripts/test's, where it
# runs this script) and the machine's load average over the last minute.
say() {
    printf '\n== [%d s, load %s] %s\n' "$(run_seconds)" "$(load_average)" "$*"
}
run_seconds() {
    if [ -n "${QLFF_RUN_STARTED:-}" ]; then echo $(($(date +%s) - QLFF_RUN_STARTED)); else echo "$SECONDS"; fi
}
load_average() { cut -d' ' -f1 /proc/loadavg; }

missing_packages() {
    local wanted=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || wanted+=("$package")
    done
    printf '%s\n' "${wanted[@]}"
}

# Installs those of the named packages that are missing; fails, saying which,
# where it cannot (not root, or no apt-get). With NO_RECOMMENDS=1 it leaves
# out what the packages only recommend.
install_packages() {
    local wanted
    mapfile -t wanted < <(missing_packages "$@")
    if [ "${#wanted[@]}" -eq 0 ] || [ -z "${wanted[0]}" ]; then
        return 0
    fi
    if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
        echo "$(basename "$0"): cannot install ${wanted[*]} (not root, or no apt-get)" >&2
        return 1
    fi
    say "installing ${wanted[*]}"
    if [ -z "${APT_UPDATED:-}" ]; then
        apt-get update -q >/dev/null
        APT_UPDATED=1
    fi
    local options=(-y -q)
    [ "${NO_RECOMMENDS:-0}" = 1 ] && options+=(--no-install-recommends)
    DEBIAN_FRONTEND=noninteractive apt-get install "${options[@]}" "${wanted[@]}" >/dev/null
}

# What the native build and its suites need: nlohmann-json3-dev for
# teskhost's report (both builds), python3-jsonschema for the tests that
# validate every report against its schema.
BUILD_PACKAGES=(cmake ninja-build g++ googletest libgtest-dev nlohmann-json3-dev python3-jsonschema)
