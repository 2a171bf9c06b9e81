#!/usr/bin/env bash
# Builds the project and runs the benchmarks; prints a table. Arguments go to
# Google Benchmark (for example --benchmark_filter=Limiter).
#
#   scripts/bench.sh [gbench args]          the engine and history benchmarks
#   scripts/bench.sh editor [gbench args]   the editor's drawing (tarn_editor_bench)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh" >/dev/null
program=tarn_bench
if [ "${1:-}" = editor ]; then
    program=tarn_editor_bench
    shift
fi
exec "$here/${BUILD_DIR:-build}/bench/$program" --benchmark_counters_tabular=true "$@"
