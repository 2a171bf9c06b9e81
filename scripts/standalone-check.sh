#!/usr/bin/env bash
# The Standalone without a desktop: a private X server (Xvfb) and a JACK
# server with its dummy back end (paced by the clock, no sound card). The
# Standalone starts with JACK as its audio device and its input unmuted (its
# settings file, in a scratch home folder), a metronome (jack_metro) plays
# into its input, and its output is recorded (jack_rec). Checks that the
# window shows the editor (a screenshot, not blank), that the recorded output
# carries the metronome at its level (so the audio went through the
# plug-in), and that the Standalone quits cleanly when asked.
#
#   scripts/standalone-check.sh [STANDALONE] [SCREENSHOT.png]
#
# Defaults: the Standalone in build/, build/validation/standalone.png. Exit
# status 0 when it all holds, 1 when not, 77 when a tool is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/${BUILD_DIR:-build}"
standalone="${1:-$build/src/processor/TarnLimiter2_artefacts/Release/Standalone/Tarn Limiter 2}"
picture="${2:-$build/validation/standalone.png}"
# The metronome's amplitude (-6 dBFS: below the default threshold of 0 dB,
# so the output must carry it unchanged).
amplitude=0.5
expected_peak_db=-6.0

# Colours (#rrggbb, matched within 4 %) of which each must cover at least
# 1 % of the window once the audio has run: the plug-in's own editor (see
# scripts/jalv-check.sh). The live graph's few seconds at the right edge of
# the graph show in the screenshot but cover too little for this measure.
expected_colours=("#23183e" "#1b1229")

source "$here/scripts/headless-lib.sh"
headless_require Xvfb jackd jack_lsp jack_connect jack_metro jack_rec xdotool convert import ffmpeg
[ -x "$standalone" ] || { echo "FAIL: no Standalone at $standalone (build it first)" >&2; exit 1; }

headless_init
headless_start_x
headless_start_jack "tarn-jack-$$"

# Where JUCE's Standalone keeps its settings on Linux: ~/.config/<name>.settings.
name="$(basename "$standalone")"
home="$headless_dir/home"
mkdir -p "$home/.config"
cat >"$home/.config/$name.settings" <<SETTINGS
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="512"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
SETTINGS

started=$SECONDS
headless_spawn "$headless_dir/standalone.log" env HOME="$home" "$standalone"
app=$HEADLESS_PID

fail() {
    echo "FAIL: $*" >&2
    echo "--- the Standalone's output:" >&2; cat "$headless_dir/standalone.log" >&2
    echo "--- JACK's ports:" >&2; jack_lsp -c >&2 || true
    exit 1
}

has_ports() { jack_lsp | grep -q "^$name:out_2\$"; }
headless_wait 60 "the Standalone's JACK ports appear" has_ports || fail "no JACK ports named '$name:...'"
headless_wait 60 "the Standalone's window appears" headless_window_of_pid "$app" || fail "no window"
window="$(headless_window_of_pid "$app")"
grab() { import -display "$DISPLAY" -window "$window" "$headless_dir/window.png" && headless_check_picture "$headless_dir/window.png" >/dev/null; }
headless_wait 60 "the Standalone's window draws" grab || fail "the window stayed blank"
echo "window $window drawn after $((SECONDS - started)) s"

# A metronome into the input; two seconds of the output recorded.
headless_spawn "$headless_dir/metro.log" jack_metro -n "tarn-metro-$$" -b 600 -f 1000 -A "$amplitude" -D 50
has_metro() { jack_lsp | grep -q "^tarn-metro-$$:"; }
headless_wait 30 "the metronome's port appears" has_metro || fail "jack_metro did not start"
metro_port="$(jack_lsp | grep "^tarn-metro-$$:" | head -n1)"
jack_connect "$metro_port" "$name:in_1"
jack_connect "$metro_port" "$name:in_2"
timeout 60 jack_rec -f "$headless_dir/output.wav" -d 2 -b 16 "$name:out_1" "$name:out_2" >"$headless_dir/rec.log" 2>&1 \
    || fail "jack_rec failed: $(cat "$headless_dir/rec.log")"

# The picture once the audio has been running.
mkdir -p "$(dirname "$picture")"
import -display "$DISPLAY" -window "$window" "$picture"
headless_check_picture "$picture" || fail "the window is blank"
if [ "${#expected_colours[@]}" -gt 0 ]; then
    headless_check_colours "$picture" "${expected_colours[@]}" || fail "not the plug-in's own editor, or no live graph?"
fi

peak="$(ffmpeg -hide_banner -nostats -i "$headless_dir/output.wav" -af volumedetect -f null - 2>&1 \
        | sed -n 's/.*max_volume: \(-\{0,1\}[0-9.inf]*\) dB.*/\1/p')"
echo "output peak ${peak} dBFS (the metronome plays at ${expected_peak_db} dBFS)"
awk -v p="$peak" -v e="$expected_peak_db" 'BEGIN { exit !(p != "" && p + 0 > e - 1.0 && p + 0 < e + 1.0) }' \
    || fail "the output does not carry the input (peak '$peak' dBFS)"

# Quit as from a terminal: the framework's applications end their message
# loop on SIGINT and shut down in order (status 0).
headless_stop "$app" 20 INT
[ "$HEADLESS_STATUS" = 0 ] || fail "the Standalone did not quit cleanly (exit status $HEADLESS_STATUS)"
echo "PASS: the Standalone played its input through JACK's dummy device and showed its window ($picture)"
