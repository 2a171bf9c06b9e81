#!/usr/bin/env bash
# Records the processor's current sound as the golden output's reference
# (tests/processor/plugin/golden/limiter-output.txt). Run it when a change of
# sound is meant, look at the difference, and commit the reference together
# with the change that caused it.
#
#   scripts/regenerate-golden.sh
#
# Environment: BUILD_DIR (default: build; configured by scripts/setup.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-build}"
cd "$here"

if [ ! -f "$build_dir/build.ninja" ] && [ ! -f "$build_dir/Makefile" ]; then
    echo "regenerate-golden: no configured build in $build_dir; run scripts/setup.sh first" >&2
    exit 1
fi

cmake --build "$build_dir" -j "$(nproc)" --target tarn_plugin_tests
TARN_REGENERATE_GOLDEN=1 "$build_dir/tests/processor/plugin/tarn_plugin_tests" --gtest_filter='GoldenOutput.*'
git --no-pager diff --stat -- tests/processor/plugin/golden || true
