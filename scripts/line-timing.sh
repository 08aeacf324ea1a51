#!/usr/bin/env bash
# Sets everything up, builds, and measures the line timing of the program on
# the simulated line in real time: frame period, break and mark-after-break of
# plain frames, a level frame and a short firmware transfer, against the same
# runs on the virtual clock, on a quiet machine and under a synthetic load.
# Arguments go to the benchmark (--seconds N for the plain frames, --runs N
# for the level frame). Takes about three minutes.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh" >/dev/null
"$top/scripts/build.sh" build >/dev/null
exec "$top/build/bench/line_timing" "$@" "$top/build/obscuron"
