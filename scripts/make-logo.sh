#!/usr/bin/env bash
# Draws the product logo with ImageMagick into resources/:
#   TarnLogo.png    217 x 40, the size the editor's title and the information
#                   window lay out with
#   TarnLogo2x.png  434 x 80, the same drawing at twice the resolution, for
#                   windows shown at scale 2
# Transparent background; the mark (a mountain lake whose peak is cut flat by
# the ceiling) fills the left 40 x 40, so that a title only 20 pixels wide
# still shows it; then "Tarn" in Open Sans Semibold and "Limiter 2" in Open
# Sans Light. Each size is drawn from the vectors, not scaled from the other.
#
#   scripts/make-logo.sh            rewrites both files
#   scripts/make-logo.sh --check    fails if the committed files differ from
#                                   what this script draws now
#
# The output holds no time stamps, so running it again gives the same bytes
# with the same ImageMagick and fonts (Debian's imagemagick, fonts-open-sans).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
convert="${CONVERT:-/usr/bin/convert}"
fonts="${TARN_OPEN_SANS_DIR:-/usr/share/fonts/truetype/open-sans}"
semibold="$fonts/OpenSans-Semibold.ttf"
light="$fonts/OpenSans-Light.ttf"

for f in "$convert" "$semibold" "$light"; do
    if [ ! -e "$f" ]; then
        echo "make-logo: $f not found (Debian: imagemagick, fonts-open-sans; scripts/setup.sh installs them)" >&2
        exit 1
    fi
done

cyan='#00d0ce'       # signalCyan
purple='#23183e'     # deepPurple
grey='#e0dfe4'       # paleGrey

# Width in pixels of a text set in a font at a size (the advance of the label).
text_width() {
    "$convert" -font "$1" -pointsize "$2" label:"$3" -format '%w' info:
}

# draw <scale> <output>
draw() {
    local s="$1" out="$2"
    local width=$((217 * s)) height=$((40 * s))
    local size=$((22 * s))
    local baseline=$((28 * s))
    local x1=$((47 * s))
    local w1
    w1="$(text_width "$semibold" "$size" "Tarn")"
    local x2=$((x1 + w1 + 2 * s))

    "$convert" -size "${width}x${height}" xc:none \
        -define png:exclude-chunks=date,time -strip \
        -fill "$cyan" -stroke none \
        -draw "scale $s,$s circle 20,20 20,1.5" \
        -fill "$purple" \
        -draw "scale $s,$s polygon 4.5,29.5 11.5,19.5 14.5,22.5 20,13.5 25,13.5 35.5,29.5" \
        -fill "$grey" \
        -draw "scale $s,$s rectangle 9,10 31,11.5" \
        -font "$semibold" -pointsize "$size" -fill "$grey" -annotate "+${x1}+${baseline}" "Tarn" \
        -font "$light" -pointsize "$size" -fill "$grey" -annotate "+${x2}+${baseline}" "Limiter 2" \
        -depth 8 -type TrueColorAlpha "PNG32:$out"
}

check=0
if [ "${1:-}" = "--check" ]; then check=1; fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

draw 1 "$scratch/TarnLogo.png"
draw 2 "$scratch/TarnLogo2x.png"

for name in TarnLogo.png TarnLogo2x.png; do
    if [ "$check" = 1 ]; then
        if ! cmp -s "$scratch/$name" "$here/resources/$name"; then
            echo "make-logo: resources/$name differs from what the script draws" >&2
            exit 1
        fi
    else
        cp "$scratch/$name" "$here/resources/$name"
        echo "wrote resources/$name ($(stat -c %s "$here/resources/$name") bytes)"
    fi
done
