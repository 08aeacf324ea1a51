#!/usr/bin/env bash
# Sets everything up and runs the program on the simulated DMX line (three
# shutters at DMX addresses 1, 2 and 3). Arguments go to the program. Without
# any it opens the window when a display is there, and otherwise sets the
# shutter at address 3 to level 128. Afterwards it shows what the line carried
# and what the shutters now report.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
"$top/scripts/build.sh" build >/dev/null
out="$(mktemp -d)"
export OBSCURON_CABLE=sim
export OBSCURON_LINE_LOG="$out/line.log"
export OBSCURON_SIM_STATE="$out"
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
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ]; then
    set -- -s -a 3 -v 128
fi
status=0
"$top/build/obscuron" "$@" || status=$?
echo "--- line log ($OBSCURON_LINE_LOG)"
cat "$out/line.log" 2>/dev/null || true
echo "--- simulated devices ($out/state.txt)"
cat "$out/state.txt" 2>/dev/null || true
exit $status
