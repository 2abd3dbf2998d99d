#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the icon at the sizes desktops and Windows show it and checks that every pixel of the
# letters lies on the light label behind them. The letters are the badge's own blue, so a letter
# that runs off the label vanishes rather than looks wrong; each size is therefore rendered
# twice, once with the letters red and once without them, and the pixels that differ are the
# letters'. Needs librsvg2-bin and python3-pil.
# Usage: scripts/check-icon.sh [SVG]
set -euo pipefail
cd "$(dirname "$0")/.."
svg=${1:-dist/cz.tesilka.Tesilka.svg}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The letters are the icon's one path; the label is the rect under them, in the 64-unit grid.
grep -q '<path ' "$svg" || { echo "$svg: no letter outlines"; exit 1; }
! grep -q '<text' "$svg" || { echo "$svg: letters as text, drawn in whatever font a system has"; exit 1; }
sed 's/<path fill="[^"]*"/<path fill="#ff0000"/' "$svg" >"$tmp/red.svg"
sed '/<path /d' "$svg" >"$tmp/none.svg"
for s in 16 24 32 48 128 256; do
    rsvg-convert -w $s -h $s "$tmp/red.svg" -o "$tmp/red-$s.png"
    rsvg-convert -w $s -h $s "$tmp/none.svg" -o "$tmp/none-$s.png"
done
/usr/bin/python3 - "$tmp" 10 14 54 32 <<'PY'
import math
import sys
from functools import reduce
from PIL import Image, ImageChops

tmp, left, top, right, bottom = sys.argv[1], *map(float, sys.argv[2:])
bad = 0
for s in (16, 24, 32, 48, 128, 256):
    red, none = (Image.open(f"{tmp}/{v}-{s}.png").convert("RGBA") for v in ("red", "none"))
    # Nonzero where any channel differs: the letters' pixels.
    letters = reduce(ImageChops.lighter, ImageChops.difference(red, none).split())
    letters = letters.point(lambda v: 255 if v else 0)
    count = letters.histogram()[255]
    # A pixel touching the label counts as on it: its edge is smoothed into the letters'.
    k = s / 64
    letters.paste(0, (math.floor(left * k), math.floor(top * k), math.ceil(right * k),
                      math.ceil(bottom * k)))
    off = letters.histogram()[255]
    print(f"{s} px: {count} pixels of letters, {off} off the label")
    if count == 0 or off:
        bad += 1
sys.exit(1 if bad else 0)
PY
echo "every letter on its label at every size"
