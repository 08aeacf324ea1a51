#!/usr/bin/env bash
# Builds and runs the discovery benchmark: the thorough search against the
# quick one on the simulated line with the virtual clock, over lines of 1 to
# 200 devices with random and close UIDs, quiet, with stray bytes, with lost
# answers and with the controller's own echo (about three minutes; the
# thorough search on the quiet lines of 200 devices takes most of it).
# Arguments go to the benchmark: --seeds N, --sizes 1,4,..., --lines ...,
# --uids ..., --quick-only, --noise-sweep (where the quick search stops
# finding every device), --verbose.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/build.sh" build >/dev/null
exec "$top/build/bench/discovery_speed" "$@"
