#!/usr/bin/env bash
# Builds the Debian package (tarn-limiter-2_<version>_<arch>.deb): the VST3
# and LV2 plug-ins in /usr/lib/vst3 and /usr/lib/lv2 and tarn-render in
# /usr/bin, with the dependencies dpkg-shlibdeps finds for them. Builds what
# is needed first; the package lands in the build folder.
#
#   scripts/package.sh
#
# Environment: BUILD_DIR (default: build).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-build}"
case "$build_dir" in /*) ;; *) build_dir="$here/$build_dir" ;; esac

TARN_BUILD_TARGETS="TarnLimiter2_VST3 TarnLimiter2_LV2 tarn-render" BUILD_DIR="$build_dir" "$here/scripts/setup.sh"
cd "$build_dir"
cpack -G DEB
