#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up in wall-clock time and peak resident memory: the program and the text floor
# (bench/StartupProbe.cpp) started in turn, RUNS times each, through COMMAND (a program and its
# first arguments, e.g. the probe, or scripts/wine-run.sh and the Windows probe). Prints the
# medians and their ratios.
# Usage: bench/startup-wall.sh RUNS COMMAND...
set -euo pipefail
runs=$1
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((i = 0; i < runs; ++i)); do
    for mode in window floor; do
        # The probe prints "<microseconds> <peak KiB>" once the window is drawn.
        "$@" "$mode" </dev/null 2>"$out/log" | tr -d '\r' |
            awk 'NF == 2 && $1 ~ /^[0-9]+$/' >>"$out/$mode" ||
            { cat "$out/log" >&2; echo "the $mode probe failed" >&2; exit 1; }
    done
done
for mode in window floor; do
    [ "$(wc -l <"$out/$mode")" -eq "$runs" ] || { echo "the $mode probe printed no figures" >&2; exit 1; }
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
wt=$(cut -d' ' -f1 "$out/window" | median)
ft=$(cut -d' ' -f1 "$out/floor" | median)
wm=$(cut -d' ' -f2 "$out/window" | median)
fm=$(cut -d' ' -f2 "$out/floor" | median)
awk -v wt="$wt" -v ft="$ft" -v wm="$wm" -v fm="$fm" -v n="$runs" 'BEGIN {
    printf "start-up, medians of %d: Tesilka %.1f ms, text floor %.1f ms, ratio %.2f; ", n, wt / 1e3, ft / 1e3, wt / ft
    printf "peak resident %.1f MB, floor %.1f MB, ratio %.2f\n", wm / 1024, fm / 1024, wm / fm }'
