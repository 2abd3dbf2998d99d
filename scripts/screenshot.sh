#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: the README's picture, taken the same way each time.
# Starts the program under a virtual X server and saves a picture of its window.
# Usage: scripts/screenshot.sh BINARY OUTPUT.png
set -euo pipefail
bin=$(realpath "$1")
out=$(realpath -m "$2")
command -v import >/dev/null || scripts/install-deps.sh imagemagick
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1" & pid=$!
    sleep 3
    import -window root -crop 535x550+381+166 +repage "$2"
    kill $pid' _ "$bin" "$out"
echo "saved $out"
