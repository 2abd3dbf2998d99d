#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a benchmark binary with repetitions and prints the medians and measured/floor ratio.
# Usage: bench/ratio.sh BINARY MEASURED FLOOR [more benchmark flags]
set -euo pipefail
bin=$1 measured=$2 floor=$3
shift 3
"$bin" --benchmark_repetitions=15 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv "$@" 2>/dev/null |
    awk -F, -v m="$measured" -v f="$floor" '
        $1 ~ /_median"?$/ { name = $1; gsub(/"/, "", name); sub(/_median$/, "", name);
                            t[name] = $3; u[name] = $5; print name " median " $3 " " u[name] }
        END { if (t[f] > 0) printf "ratio %s / %s = %.3f\n", m, f, t[m] / t[f] }'
