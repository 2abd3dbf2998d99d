#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up as a user waits for it: from starting the process to its window exposed and drawn,
# the processor time the process took until then, and its peak resident memory. The program and
# the text floor (bench/StartupProbe.cpp) are started in turn, RUNS times each, through COMMAND
# (a program and its first arguments: the probe, or scripts/wine-run.sh and the Windows probe).
# Prints the medians and their ratios to the floor.
# Usage: bench/startup-wall.sh RUNS COMMAND...
set -euo pipefail
runs=$1
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((i = 0; i < runs; ++i)); do
    for mode in window floor; do
        # Microseconds since the epoch, as the probe prints the moment it was drawn.
        started=${EPOCHREALTIME/[.,]/}
        "$@" "$mode" </dev/null 2>"$out/log" | tr -d '\r' |
            awk -v started="$started" 'NF == 3 && $1 ~ /^[0-9]+$/ { print $1 - started, $2, $3 }' \
                >>"$out/$mode" ||
            { cat "$out/log" >&2; echo "the $mode probe failed" >&2; exit 1; }
    done
done
for mode in window floor; do
    [ "$(wc -l <"$out/$mode")" -eq "$runs" ] || { echo "the $mode probe printed no figures" >&2; exit 1; }
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for mode in window floor; do
    for column in 1 2 3; do
        declare "${mode}_$column=$(cut -d' ' -f$column "$out/$mode" | median)"
    done
done
awk -v n="$runs" -v wt="$window_1" -v ft="$floor_1" -v wc="$window_2" -v fc="$floor_2" \
    -v wm="$window_3" -v fm="$floor_3" 'BEGIN {
    printf "start-up, medians of %d starts each, Tesilka against the text floor:\n", n
    printf "  start to window drawn  %7.1f ms  %7.1f ms  ratio %.2f\n", wt / 1e3, ft / 1e3, wt / ft
    printf "  processor time         %7.1f ms  %7.1f ms  ratio %.2f\n", wc / 1e3, fc / 1e3, wc / fc
    printf "  peak resident memory   %7.1f MB  %7.1f MB  ratio %.2f\n", wm / 1024, fm / 1024, wm / fm }'
