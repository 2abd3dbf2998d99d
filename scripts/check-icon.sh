#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the icon at the sizes desktops and Windows show it and checks that every pixel of the
# letters lies on the light label behind them. The letters are the badge's own blue, so a letter
# that runs off the label vanishes rather than looks wrong; each size is therefore rendered
# twice, once with the letters red and once without them, and the pixels that differ are the
# letters'. Needs librsvg2-bin.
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
import struct, sys, zlib

def pixels(path):
    data = open(path, "rb").read()
    width, height, depth, kind = struct.unpack(">IIBB", data[16:26])
    assert depth == 8 and kind == 6, "RGBA PNG expected"
    chunks, pos = b"", 8
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        if tag == b"IDAT":
            chunks += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(chunks), width * 4, [], bytearray(width * 4)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = prev[i], prev[i - 4] if i >= 4 else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows

tmp, left, top, right, bottom = sys.argv[1], *map(float, sys.argv[2:])
bad = 0
for s in (16, 24, 32, 48, 128, 256):
    w, h, red = pixels(f"{tmp}/red-{s}.png")
    _, _, none = pixels(f"{tmp}/none-{s}.png")
    k = s / 64
    letters = off = 0
    for y in range(h):
        for x in range(w):
            if red[y][x * 4:x * 4 + 4] == none[y][x * 4:x * 4 + 4]:
                continue
            letters += 1
            # A pixel touching the label counts as on it: its edge is smoothed into the letters'.
            if x + 1 <= left * k or x >= right * k or y + 1 <= top * k or y >= bottom * k:
                off += 1
    print(f"{s} px: {letters} pixels of letters, {off} off the label")
    if letters == 0 or off:
        bad += 1
sys.exit(1 if bad else 0)
PY
echo "every letter on its label at every size"
