# steps.sh - scripts/test's steps: each one's heading and times, and commands that run beside the others; sourced after packages.sh.
#
# `step TITLE` begins a step: its heading, with the seconds since the run
# began, the processor seconds taken so far and the load average, and a line
# in build/steps/times.tsv, which scripts/test-report.py reads.
#
# `beside NAME COMMAND...` starts COMMAND (a program or a shell function, run
# with `set -e` as the script is) in the background, with its output and its
# steps' headings in build/steps/NAME.log and nothing on the terminal.
# `joined NAME` waits for it, shows that output whole where it is listed, and
# fails the run there where it failed. Where the run stops before joining one
# (a step in front of it failed), it waits for it to end and shows its
# output, so that nothing is left running and nothing it said is lost. Ctrl+C
# reaches the commands beside as it reaches the rest.

STEPS_DIR=build/steps
STEP_TIMES=$STEPS_DIR/times.tsv
STEP_LANE=front  # where this shell's steps run: in front, or beside as NAME
declare -A STEP_PID=()

# Starts the run's clock (the scripts it runs say their headings by it too)
# and its record of steps afresh.
steps_begin() {
    QLFF_RUN_STARTED=$(date +%s)
    export QLFF_RUN_STARTED
    rm -rf "$STEPS_DIR"
    mkdir -p "$STEPS_DIR"
}

# The processor seconds (user and system) of the shell SHELL_PID and of the
# programs it has waited for. A server that a step leaves running, as Wine's
# is, is not counted.
cpu_seconds() {
    awk -v ticks="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.1f", ($12 + $13 + $14 + $15) / ticks }' "/proc/$1/stat"
}

# The seconds the machine's processors have been busy since it started, all
# together: every program's, Wine's server and services and other work too.
machine_busy_seconds() {
    awk -v ticks="$(getconf CLK_TCK)" '$1 == "cpu" { printf "%.1f", ($2 + $3 + $4 + $7 + $8 + $9) / ticks; exit }' /proc/stat
}

# One line of the record: KIND (step, end, joined), this shell's lane, TEXT,
# the seconds since the run began, CPU, the load average, the machine's busy
# seconds.
step_record() {
    printf '%s\t%s\t%s\t%d\t%s\t%s\t%s\n' "$1" "$STEP_LANE" "$2" "$(run_seconds)" "$3" "$(load_average)" \
        "$(machine_busy_seconds)" >>"$STEP_TIMES"
}

step() {
    local shell=$BASHPID cpu
    cpu=$(cpu_seconds "$shell")
    step_record step "$*" "$cpu"
    printf '\n== [%d s, %s s CPU, load %s] %s\n' "$(run_seconds)" "$cpu" "$(load_average)" "$*"
}

beside() {
    local name=$1
    shift
    (
        STEP_LANE=$name
        trap 'status=$? shell=$BASHPID; step_record end "exit status $status" "$(cpu_seconds "$shell")"' EXIT
        "$@"
    ) >"$STEPS_DIR/$name.log" 2>&1 </dev/null &
    STEP_PID[$name]=$!
}

# Waits for NAME and shows what it printed; its exit status.
step_ended() {
    local name=$1 status=0 shell=$BASHPID
    wait "${STEP_PID[$name]}" || status=$?
    unset "STEP_PID[$name]"
    step_record joined "$name" "$(cpu_seconds "$shell")"
    cat "$STEPS_DIR/$name.log"
    echo "($name ran beside the steps above; it ended at $(awk -F'\t' -v lane="$name" '$1 == "end" && $2 == lane { print $4 }' \
        "$STEP_TIMES") s, exit status $status)"
    return "$status"
}

joined() {
    local name=$1 status=0
    step_ended "$name" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "$(basename "$0"): FAILED: $name, exit status $status (its output is above, and in $STEPS_DIR/$name.log)" >&2
        exit "$status"
    fi
}

# At the end of the run: each command still beside it, waited for and shown,
# and the end of the record.
steps_end() {
    local status=$? name shell=$BASHPID
    for name in "${!STEP_PID[@]}"; do
        echo "$(basename "$0"): the run stops; waiting for $name, which runs beside it:" >&2
        step_ended "$name" >&2 || echo "$(basename "$0"): $name failed too" >&2
    done
    [ ! -f "$STEP_TIMES" ] || step_record end "exit status $status" "$(cpu_seconds "$shell")"
    return "$status"
}
trap steps_end EXIT
