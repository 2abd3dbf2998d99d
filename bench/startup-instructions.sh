#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up counted in instructions, which the machine's load does not move: the program and the
# text floor (bench/StartupProbe.cpp), each started once under callgrind on the offscreen
# platform. Prints both counts and their ratio.
# Usage: bench/startup-instructions.sh PROBE
set -euo pipefail
probe=$(realpath "$1")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
declare -A count
for mode in window floor; do
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --callgrind-out-file="$out/$mode" \
        "$probe" "$mode" >/dev/null 2>"$out/$mode.log" ||
        { cat "$out/$mode.log" >&2; exit 1; }
    count[$mode]=$(awk '$1 == "summary:" || $1 == "totals:" { print $2; exit }' "$out/$mode")
done
awk -v w="${count[window]}" -v f="${count[floor]}" 'BEGIN {
    printf "start-up instructions: Tesilka %.1f M, text floor %.1f M, ratio %.3f\n",
        w / 1e6, f / 1e6, w / f }'
