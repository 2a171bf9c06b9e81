#!/usr/bin/env bash
# Makes the README's pictures of the editor, from the pictures the editor's
# tests draw headless into build/snapshots and from the demo render:
#
#   docs/tarn-render-demo.png      the window over the demo's 30 s session
#                                  (what `tarn-render --demo` writes as
#                                  demo-snapshot.png)
#   docs/editor-window.png         the whole window: its three layouts and
#                                  every dialogue over it
#   docs/editor-components.png     one picture of each component, labelled
#                                  with its file name
#
#   scripts/contact-sheet.sh               builds, runs the editor's tests and
#                                          the demo, then draws the sheets
#   scripts/contact-sheet.sh --no-tests    only draws the sheets from what
#                                          build/snapshots holds
#
# ImageMagick's montage (Debian: imagemagick) and Open Sans (fonts-open-sans)
# label the tiles; scripts/setup.sh installs both.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/${BUILD_DIR:-build}"
snapshots="$build/snapshots"
docs="$here/docs"
font="${TARN_OPEN_SANS_DIR:-/usr/share/fonts/truetype/open-sans}/OpenSans-Regular.ttf"

for tool in montage convert; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "contact-sheet: $tool not found (Debian: imagemagick; scripts/setup.sh installs it)" >&2
        exit 1
    fi
done
if [ ! -e "$font" ]; then
    echo "contact-sheet: $font not found (Debian: fonts-open-sans)" >&2
    exit 1
fi

if [ "${1:-}" != --no-tests ]; then
    TARN_BUILD_TARGETS="tarn_gui_tests tarn-render" "$here/scripts/setup.sh" >/dev/null
    echo "contact-sheet: drawing the editor's pictures (tarn_gui_tests)"
    "$build/tests/support/gui/tarn_gui_tests" --gtest_brief=1 >/dev/null
    demo="$(mktemp -d)"
    trap 'rm -rf "$demo"' EXIT
    echo "contact-sheet: rendering the demo"
    (cd "$demo" && "$build/tools/tarn-render" --demo --no-progress >/dev/null)
    mkdir -p "$docs"
    cp "$demo/tarn-render-demo/demo-snapshot.png" "$docs/tarn-render-demo.png"
fi

mkdir -p "$docs"

# The tiles of a sheet, in order; a picture the tests did not draw is left out (and named).
tiles() {
    local file
    for file in "$@"; do
        if [ -f "$snapshots/$file.png" ]; then
            printf '%s\n' "$snapshots/$file.png"
        else
            echo "contact-sheet: no $file.png in $snapshots (left out)" >&2
        fi
    done
}

# sheet OUTPUT COLUMNS TILE-SIZE PICTURE...: each picture shrunk to fit the
# tile (never enlarged), labelled with its name, on the window's background.
sheet() {
    local output="$1" columns="$2" size="$3"
    shift 3
    mapfile -t files < <(tiles "$@")
    if [ "${#files[@]}" -eq 0 ]; then
        echo "contact-sheet: nothing to put on $output (run the editor's tests first)" >&2
        exit 1
    fi
    montage -label '%t' -font "$font" -pointsize 14 -fill '#e0dfe4' -background '#1f152e' "${files[@]}" \
        -geometry "${size}>+12+12" -tile "${columns}x" -depth 8 -strip "$output"
    echo "contact-sheet: $output (${#files[@]} pictures)"
}

sheet "$docs/editor-window.png" 2 760x430 \
    editor/Editor-expanded editor/Editor-collapsed editor/Editor-narrow editor/Editor-formatMessage \
    editor/Editor-information editor/Editor-bypassed editor/Editor-error

sheet "$docs/editor-components.png" 4 420x300 \
    visualisation/Visualization-three-hours-emphasis-1 visualisation/PreviewSection-overview-bar \
    visualisation/HistoryView-readout visualisation/HistoryView-over-regions \
    visualisation/TimeLine-hour visualisation/VerticalScale-pointer-value \
    visualisation/MultimeterComponent-over visualisation/MeterComponent-reduction \
    editor/LimiterControls-normal-manual editor/LimiterControls-narrow-auto editor/LimiterControls-popOut-normal \
    editor/ThresholdSlider-minus6dB editor/ControlSlider-Threshold-horizontal-popout \
    editor/ToggleSwitch-on editor/ToggleNodeButton-radioGroup editor/DitherComponent editor/DitherIconButton \
    lookandfeel/CurveSelector-menu lookandfeel/RotarySlider-PreGain lookandfeel/Tooltip-two-lines \
    lookandfeel/TextButton-states dialogs/InformationWindow-licence dialogs/ErrorWindow-300x400 \
    dialogs/FormatCompatibilityPopupMessage-Bitwig dialogs/BypassOverlay-collapsed-580x135 \
    dialogs/DialogueBox-question dialogs/Icons dialogs/Title-220x40
