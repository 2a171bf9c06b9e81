#!/usr/bin/env bash
# The plug-in's LV2 editor in a host nobody here wrote: Debian's jalv (its
# GTK 3 window, jalv.gtk3) runs the built LV2 bundle as a JACK client of a
# JACK server with the dummy back end, on a private X server. Checks that the
# window appears with the plug-in's editor embedded and drawn (a screenshot,
# not blank), that jalv's JACK client (the plug-in's audio) is running
# meanwhile, and that jalv closes cleanly (plug-in UI and instance
# destroyed) when asked to quit.
#
#   scripts/jalv-check.sh [BUNDLE.lv2] [SCREENSHOT.png]
#
# Defaults: the bundle in build/, build/validation/jalv-LV2.png. Exit status
# 0 when it all holds, 1 when not, 77 when jalv, jackd or Xvfb is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/${BUILD_DIR:-build}"
bundle="${1:-$build/src/processor/TarnLimiter2_artefacts/Release/LV2/Tarn Limiter 2.lv2}"
picture="${2:-$build/validation/jalv-LV2.png}"

# Colours (#rrggbb, matched within 4 %) of which each must cover at least
# 1 % of the editor's window, so that the screenshot shows the plug-in's own
# editor and not the framework's generic one: the window's deep purple at
# the top of its gradient and the darker bands of the history graph (empty
# here: jalv plays no input, so there are no curves). Empty for an editor
# without them (the framework's generic one).
expected_colours=("#23183e" "#1b1229")

source "$here/scripts/headless-lib.sh"
headless_require Xvfb jackd jack_lsp jalv.gtk3 xdotool convert import
[ -f "$bundle/manifest.ttl" ] || { echo "FAIL: no LV2 bundle at $bundle (build it first)" >&2; exit 1; }
uri="$(sed -n 's/^<\([^>]*\)>$/\1/p; /a lv2:Plugin/q' "$bundle/manifest.ttl" | tail -n1)"
[ -n "$uri" ] || { echo "FAIL: no plug-in URI in $bundle/manifest.ttl" >&2; exit 1; }

headless_init
headless_start_x
headless_start_jack "tarn-jack-$$"

# The bundle's folder is the only LV2 folder (an installed copy with the same
# URI would be loaded instead); a scratch home keeps the user's settings out.
mkdir -p "$headless_dir/home"
started=$SECONDS
headless_spawn "$headless_dir/jalv.log" env HOME="$headless_dir/home" LV2_PATH="$(dirname "$bundle")" \
    jalv.gtk3 --jack-name "tarn-jalv-$$" "$uri"
jalv=$HEADLESS_PID

fail() {
    echo "FAIL: $*" >&2
    echo "--- jalv's output:" >&2; cat "$headless_dir/jalv.log" >&2
    echo "--- jackd's output:" >&2; cat "$headless_dir/jackd.log" >&2
    exit 1
}

headless_wait 60 "jalv's window appears" headless_window_of_pid "$jalv" || fail "no window"
window="$(headless_window_of_pid "$jalv")"
# The plug-in's own X window sits inside jalv's (an X11 UI, embedded by
# suil); the editor has drawn once a picture of it is not blank. The
# screenshot is of jalv's whole window.
mkdir -p "$(dirname "$picture")"
editor_drawn() {
    local plugin
    plugin="$(headless_innermost_window "$window")" || return 1
    import -display "$DISPLAY" -window "$plugin" "$headless_dir/editor.png" && headless_check_picture "$headless_dir/editor.png"
}
headless_wait 60 "the plug-in's editor inside jalv's window draws" editor_drawn || fail "the editor stayed blank"
import -display "$DISPLAY" -window "$window" "$picture"
echo "jalv's window $window holds the editor's window $(headless_innermost_window "$window"); drawn after $((SECONDS - started)) s"
headless_check_picture "$headless_dir/editor.png"

if [ "${#expected_colours[@]}" -gt 0 ]; then
    headless_check_colours "$headless_dir/editor.png" "${expected_colours[@]}" || fail "not the plug-in's own editor?"
fi

# jalv's JACK client is active: the plug-in processes the server's cycles.
ports="$(jack_lsp)"
grep -q "^tarn-jalv-$$:" <<<"$ports" || fail "jalv has no JACK ports"

# Quit as a user does (jalv handles SIGTERM by closing its window): the UI
# and the plug-in are destroyed and jalv exits by itself, status 0.
headless_stop "$jalv" 20
[ "$HEADLESS_STATUS" = 0 ] || fail "jalv did not close cleanly (exit status $HEADLESS_STATUS)"
echo "PASS: jalv.gtk3 showed the LV2 editor ($picture) and closed cleanly"
