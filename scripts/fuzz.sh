#!/usr/bin/env bash
# Fuzzes the spin field's reading of its text with libFuzzer.
# Usage: scripts/fuzz.sh [RUNS]   (default one million inputs)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1000000}
scripts/install-deps.sh clang libclang-rt-14-dev
mkdir -p build/fuzz/corpus
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -Iui tests/fuzz/SpinTextFuzz.cpp ui/SpinText.cpp -o build/fuzz/spintext_fuzz
for seed in 150 -12 +7 2147483647 -2147483648 2147483648 1.5 ""; do
    printf '%s' "$seed" > "build/fuzz/corpus/seed-$(printf '%s' "$seed" | md5sum | cut -c1-8)"
done
build/fuzz/spintext_fuzz -runs="$runs" -max_len=32 -seed=1 build/fuzz/corpus 2>&1 | tail -n 3
