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
#   scripts/bench.sh stages [RATES [RELEASE]]
#                                           where the processor's time goes,
#                                           by stage of the signal path (default
#                                           "44100 48000 96000", auto release):
#                                           a sampling profile (perf) of 10
#                                           passes of 10 s of audio, as shares
#                                           and microseconds per 512-sample
#                                           block at the median realtime
#                                           factor of those passes
#   scripts/bench.sh starts [STARTS [RATES]]
#                                           the processor in fresh processes
#                                           (default 30 starts at each of
#                                           "44100 48000 96000", auto release,
#                                           20 s of audio each): two rounds
#                                           over the same memory layouts
#                                           (fixed addresses, the stack moved
#                                           by the environment's size). The
#                                           spread of the realtime factor,
#                                           whether it splits into a fast and
#                                           a slow group, and whether the
#                                           factor follows the layout (same
#                                           layout, same speed), the time (a
#                                           slow start follows a slow one) or
#                                           the probe's reference workload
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
if [ "${1:-}" = stages ]; then
    if ! command -v perf >/dev/null 2>&1; then
        echo "bench.sh stages needs perf (Debian package linux-perf)" >&2
        exit 2
    fi
    scratch="$(mktemp -d)"
    trap 'rm -rf "$scratch"' EXIT
    for rate in ${2:-44100 48000 96000}; do
        "${pin[@]}" perf record -q -F 5000 -o "$scratch/perf.data" \
            "$build/bench/tarn_processor_profile" "$rate" "${3:--1}" 10 10 > "$scratch/passes.txt"
        realtime=$(awk '/^realtime/ { print $2 }' "$scratch/passes.txt" | sort -n | awk '{ x[NR] = $1 } END { print (NR % 2) ? x[(NR + 1) / 2] : (x[NR / 2] + x[NR / 2 + 1]) / 2 }')
        perf report -q -i "$scratch/perf.data" --no-children --sort dso,sym --stdio 2>/dev/null \
            | awk -v rate="$rate" -v realtime="$realtime" -f "$here/scripts/stage-profile.awk"
    done
    exit 0
fi
if [ "${1:-}" = starts ]; then
    starts="${2:-30}"
    layouts=$(( (starts + 1) / 2 ))
    norandom=()
    if setarch -R true 2>/dev/null; then norandom=(setarch -R); fi
    for rate in ${3:-44100 48000 96000}; do
        rows=()
        # Two rounds over the same layouts: without address randomisation,
        # 0 to 4 KiB more environment moves the stack, and with it what
        # follows, by as much; the same padding gives the same layout.
        for ((k = 0; k < 2 * layouts; ++k)); do
            layout=$(( k % layouts ))
            pad="$(head -c $(( (layout * 997) % 4096 )) /dev/zero | tr '\0' x)"
            rows+=("$layout $(env TARN_LAYOUT_PAD="$pad" "${norandom[@]}" "${pin[@]}" "$build/bench/tarn_processor_profile" "$rate" -1 20 1 probe \
                      | awk '/^realtime/ { print $2, $8 }')")
        done
        # Each row, in the order run: the layout, the realtime factor and the
        # reference workload's rate right after it in the same process
        # (multiply-adds, G/s).
        printf '%s\n' "${rows[@]}" | awk -v rate="$rate" -v layouts="$layouts" '
            function corr (a, b, n,    i, sa, sb, saa, sbb, sab, va, vb) {
                sa = sb = saa = sbb = sab = 0
                for (i = 1; i <= n; ++i) { sa += a[i]; sb += b[i]; saa += a[i] * a[i]; sbb += b[i] * b[i]; sab += a[i] * b[i] }
                va = saa - sa * sa / n; vb = sbb - sb * sb / n
                return (va > 0 && vb > 0) ? (sab - sa * sb / n) / sqrt (va * vb) : 0
            }
            { f[NR] = $2; m[NR] = $3; if (NR <= layouts) first[$1 + 1] = $2; else second[$1 + 1] = $2 }
            END {
                n = NR
                for (i = 1; i <= n; ++i) x[i] = f[i]
                for (i = 2; i <= n; ++i) { v = x[i]; for (j = i - 1; j >= 1 && x[j] > v; --j) x[j + 1] = x[j]; x[j + 1] = v }
                median = (n % 2) ? x[(n + 1) / 2] : (x[n / 2] + x[n / 2 + 1]) / 2
                gap = 0; at = 0
                for (i = 2; i <= n; ++i) if (x[i] / x[i - 1] - 1 > gap) { gap = x[i] / x[i - 1] - 1; at = i }
                printf "%6d Hz  %d starts  min %.1fx  median %.1fx  max %.1fx  spread %.1f %%  largest step %.1f %%", rate, n, x[1], median, x[n], 100 * (x[n] / x[1] - 1), 100 * gap
                if (gap > 0.08) printf "  TWO GROUPS: %d starts at %.1fx or less, %d at %.1fx or more", at - 1, x[at - 1], n - at + 1, x[at]
                printf "\n"
                for (i = 1; i < n; ++i) { p[i] = f[i]; q[i] = f[i + 1] }
                printf "         correlation of the factor with: the same layout in the other round %.2f,", corr(first, second, layouts)
                printf " the start before %.2f, the reference workload %.2f\n", corr(p, q, n - 1), corr(f, m, n)
            }'
    done
    exit 0
fi
if [ "${1:-}" = editor ]; then
    shift
    exec "${pin[@]}" "$build/bench/tarn_editor_bench" --benchmark_counters_tabular=true "$@"
fi
"${pin[@]}" "$build/bench/tarn_bench" --benchmark_counters_tabular=true "$@"
if [ -x "$build/bench/tarn_processor_bench" ]; then
    "${pin[@]}" "$build/bench/tarn_processor_bench" --benchmark_counters_tabular=true "$@"
fi
