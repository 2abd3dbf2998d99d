#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: reprotest varies one build's environment; this also compares the Windows files,
# which no Debian tool builds.
# Checks that the release files are reproducible: two fresh clones of the last commit, at paths
# of different lengths, each build the Debian packages (`make package`) and the Windows zip and
# installer (`make windows`), and every file must be the same, byte for byte. Uncommitted
# changes are not in the clones. The clones are under build/reproducible/ and are removed when
# the files match (KEEP=1 keeps them).
# Takes two full builds, tests included (DEB_BUILD_OPTIONS=nocheck leaves the package's out).
# Usage: scripts/check-reproducible.sh [deb|windows]   (both when not told)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$(date +%s)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "Note: uncommitted changes are not checked; the clones hold $(git rev-parse --short HEAD)."
fi
work=$root/build/reproducible
rm -rf "$work"
clones=("$work/a/tesilka" "$work/second-clone/at-a-longer-path/tesilka")
# Both clones hold the commit taken now, whatever is committed while the first one builds.
commit=$(git rev-parse HEAD)
for c in "${clones[@]}"; do
    git clone -q --no-local "$root" "$c"
    git -C "$c" checkout -q "$commit"
done
for c in "${clones[@]}"; do
    echo "=== building $(git -C "$c" rev-parse --short HEAD) in $c"
    case "${1:-}" in
    deb) make -C "$c" package ;;
    windows) make -C "$c" windows ;;
    *) make -C "$c" package windows ;;
    esac
done

files=()
[ "${1:-}" = windows ] || files+=(SHA256SUMS "${clones[0]}"/build/tesilka*.deb)
[ "${1:-}" = deb ] ||
    files+=(windows/SHA256SUMS "${clones[0]}"/build/windows/tesilka-*-win64{-setup.exe,.zip})
files=("${files[@]#"${clones[0]}/build/"}")
status=0
for f in "${files[@]}"; do
    if cmp -s "${clones[0]}/build/$f" "${clones[1]}/build/$f"; then
        echo "same:   $f $(sha256sum <"${clones[0]}/build/$f" | cut -c1-16)"
    else
        echo "DIFFER: $f"
        status=1
    fi
done
elapsed=$(($(date +%s) - start))
printf 'Two builds in %d min %02d s.\n' $((elapsed / 60)) $((elapsed % 60))
if [ $status -ne 0 ]; then
    echo "Not reproducible. The clones are kept in $work; diffoscope (apt-get install diffoscope)"
    echo "shows what differs."
    exit 1
fi
echo "Reproducible: both builds gave the same files."
[ "${KEEP:-0}" = 1 ] || rm -rf "$work"
