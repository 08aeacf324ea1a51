#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan+UBSan) into build-fuzz/ and
# runs each for a bounded time from its seed corpus:
#   scripts/fuzz.sh [SECONDS [TARGET...]]
# SECONDS defaults to 30; the targets to all of: receiver answers options
# sim_config entry_check linefile. FUZZ_FLAGS adds libFuzzer flags (e.g.
# FUZZ_FLAGS=-runs=10000000). The corpus grows in build-fuzz/corpus/TARGET;
# a finding is written to build-fuzz/findings/ and fails the run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(receiver answers options sim_config entry_check linefile)

"$top/scripts/setup.sh"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DOBSCURON_FUZZ=ON -DOBSCURON_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz --target fuzz_all -j2
mkdir -p build-fuzz/findings

for t in "${targets[@]}"; do
    echo "=== fuzz $t (${seconds} s)"
    corpus="build-fuzz/corpus/$t"
    fuzz/seeds.sh "$t" "$corpus"
    # shellcheck disable=SC2086
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build-fuzz/fuzz/${t}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/findings/$t-" ${FUZZ_FLAGS:-} "$corpus"
done
