#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the SVG path of the icon's letters, "KMRSU" as outlines of a font, fitted to a box of
# the icon's 64-unit grid: the icon then draws the same on every system, whatever its fonts.
# Needs python3-fonttools. The path goes into dist/cz.tesilka.Tesilka.svg by hand.
# Usage: scripts/icon-letters.py [FONT [LEFT RIGHT TOP BOTTOM GAP]]
#   default: DejaVu Sans Condensed Bold, in 12..52 across and 17..29 down, 1 unit apart
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

args = sys.argv[1:]
font_file = args[0] if args else "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"
left, right, top, bottom, gap = (float(a) for a in args[1:6]) if len(args) > 1 else (12, 52, 17, 29, 1)
glyphs = TTFont(font_file).getGlyphSet()
cmap = TTFont(font_file).getBestCmap()
text = "KMRSU"


def bounds(ch):
    pen = BoundsPen(glyphs)
    glyphs[cmap[ord(ch)]].draw(pen)
    return pen.bounds


boxes = [bounds(ch) for ch in text]
low = min(b[1] for b in boxes)
height = max(b[3] for b in boxes) - low
widths = [b[2] - b[0] for b in boxes]
# One scale both ways, the largest at which the letters fit, centred in the box.
scale = min((right - left - gap * (len(text) - 1)) / sum(widths), (bottom - top) / height)
x = left + (right - left - sum(widths) * scale - gap * (len(text) - 1)) / 2
baseline = top + (bottom - top - height * scale) / 2 + (height + low) * scale
paths = []
for ch, box, width in zip(text, boxes, widths):
    pen = SVGPathPen(glyphs, ntos=lambda v: ("%.2f" % v).rstrip("0").rstrip("."))
    # Font units point up, SVG's down.
    glyphs[cmap[ord(ch)]].draw(TransformPen(pen, (scale, 0, 0, -scale, x - box[0] * scale, baseline)))
    paths.append(pen.getCommands())
    x += width * scale + gap
print(" ".join(paths))
