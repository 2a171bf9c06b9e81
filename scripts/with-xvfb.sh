#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb, on a display it picks itself,
# so that several can start at once) and stops the server afterwards, also
# when the command fails or the script is interrupted. The command's exit
# status is the script's; 77 when Xvfb is missing.
#
#   scripts/with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/scripts/headless-lib.sh"
[ "$#" -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
headless_require Xvfb xdotool
headless_init
headless_start_x
status=0
"$@" || status=$?
exit "$status"
