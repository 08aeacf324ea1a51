#!/usr/bin/env bash
# Sets everything up and runs the program on the simulated DMX line (three
# shutters at DMX addresses 1, 2 and 3, or the line OBSCURON_SIM describes).
# Arguments go to the program. Without any it opens the window when a display
# is there, and otherwise sets the shutter at address 3 to level 128. With the
# first argument `service` it runs the service program, obscuron-service, with
# the arguments after it. Afterwards it shows what the line carried and what
# the devices now report; Ctrl-C stops the program, not that.
# With OBSCURON_SIM_STATE set, the line remembers: each run starts from the
# devices as the run before left them in that folder (made when missing).
# Otherwise every run starts afresh in a new folder.
# What the script says of its own goes to standard error.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
say() { echo "run-sim.sh: $*" >&2; }

say "checking the packages the build needs (scripts/setup.sh)"
"$top/scripts/setup.sh" >&2
say "building into build/ (the first build takes a few minutes)"
"$top/scripts/build.sh" build >&2
program=obscuron
if [ "${1:-}" = service ]; then
    program=obscuron-service
    shift
fi
out="$(mktemp -d)"
state="${OBSCURON_SIM_STATE:-$out}"
mkdir -p "$state"
state="$(cd "$state" && pwd)"  # the program runs from the top folder
export OBSCURON_CABLE=sim
export OBSCURON_LINE_LOG="$out/line.log"
export OBSCURON_SIM_STATE="$state"
# The window icon is looked for in the working directory: run from the top
# folder, with a firmware file named after -f made absolute first.
args=()
previous=""
for a in "$@"; do
    if [ "${previous:0:2}" = "-f" ] && [ -e "$a" ]; then
        a="$(cd "$(dirname "$a")" && pwd)/$(basename "$a")"
    fi
    args+=("$a")
    previous=$a
done
set -- "${args[@]+"${args[@]}"}"
cd "$top"
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ "$program" = obscuron ]; then
    set -- -s -a 3 -v 128
fi
say "running build/$program $*"
status=0
trap ':' INT  # the program ends at Ctrl-C; the script goes on to show the line
"$top/build/$program" "$@" || status=$?
trap - INT
echo "--- line log ($OBSCURON_LINE_LOG)"
if [ -f "$out/line.log" ]; then
    lines=$(wc -l < "$out/line.log")
    if [ "$lines" -gt 40 ]; then
        head -n 20 "$out/line.log"
        echo "... ($lines lines in all; the last 10:)"
        tail -n 10 "$out/line.log"
    else
        cat "$out/line.log"
    fi
fi
echo "--- simulated devices ($state/state.txt)"
cat "$state/state.txt" 2>/dev/null || true
exit $status
