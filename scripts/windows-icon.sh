#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: icotool needs each size rendered first; this is the one command that remakes it.
# Remakes dist/windows/tesilka.ico from the SVG icon, at the sizes Explorer and the taskbar ask for.
# Needs librsvg2-bin and icoutils. The result is committed, so builds need neither.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for s in 16 24 32 48 64 256; do
    rsvg-convert -w $s -h $s dist/cz.tesilka.Tesilka.svg -o "$tmp/$s.png"
done
# The 256 px picture stays PNG-compressed inside the icon, as Windows expects.
icotool -c -o dist/windows/tesilka.ico "$tmp"/{16,24,32,48,64}.png -r "$tmp/256.png"
