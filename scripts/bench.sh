#!/usr/bin/env bash
# Builds the project and runs the benchmarks on one core; prints tables.
#
#   scripts/bench.sh [gbench args]          the engine and its parts, then the
#                                           processor (processorRealtime: what a
#                                           host pays per rate and release mode)
#   scripts/bench.sh editor [gbench args]   the editor's drawing (tarn_editor_bench)
#   scripts/bench.sh probe [RATE [RELEASE [PASSES]]]
#                                           the processor over and over (2 s of
#                                           audio a pass, default 48000, auto
#                                           release, 100 passes), each pass
#                                           followed by a reference workload:
#                                           tells a slow machine (both slow)
#                                           from a slow limiter
#
# Arguments go to Google Benchmark (for example
# --benchmark_filter=processorRealtime). TARN_BENCH_CPU picks the core.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh" >/dev/null
build="$here/${BUILD_DIR:-build}"
# One core: the figures are single-threaded.
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c "${TARN_BENCH_CPU:-1}"); fi
if [ "${1:-}" = probe ]; then
    exec "${pin[@]}" "$build/bench/tarn_processor_profile" "${2:-48000}" "${3:--1}" 2 "${4:-100}" probe
fi
if [ "${1:-}" = editor ]; then
    shift
    exec "${pin[@]}" "$build/bench/tarn_editor_bench" --benchmark_counters_tabular=true "$@"
fi
"${pin[@]}" "$build/bench/tarn_bench" --benchmark_counters_tabular=true "$@"
if [ -x "$build/bench/tarn_processor_bench" ]; then
    "${pin[@]}" "$build/bench/tarn_processor_bench" --benchmark_counters_tabular=true "$@"
fi
