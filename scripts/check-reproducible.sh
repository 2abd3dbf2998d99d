#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: reprotest's generic mode could run the two builds, but on Debian 12 `make windows`
# builds in a fresh Debian 13 root with an environment of its own, which most of its variations
# (time, locale, time zone, environment) would not reach; the clone's path, which does, is varied
# here.
# The .debs, byte for byte, tests left out: reprotest builds the source package twice, varying
# all it can here but user_group, whose `sudo -h localhost` Debian 12's sudo refuses. Then
# `make windows` in two fresh clones of the last commit, at paths of different lengths: the
# installer, the zip and their SHA256SUMS must be the same. Uncommitted changes are not in the
# clones. The clones, under build/reproducible/windows/, go when the files match (KEEP=1 keeps).
# With SUITE: two sbuild builds for Debian SUITE (and ARCH) instead (scripts/sbuild.sh --twice).
# Usage: scripts/check-reproducible.sh [SUITE [ARCH]]
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 0 ] || exec scripts/sbuild.sh --twice "$@"
start=$(date +%s)
scripts/install-deps.sh --package git reprotest disorderfs faketime locales-all diffoscope-minimal
scripts/build-deb.sh --source-only build/reproducible/src
rm -rf build/reproducible/debs
(cd build/reproducible/src && DEB_BUILD_OPTIONS=nocheck reprotest --vary=-user_group \
    --store-dir=../debs tesilka_*.dsc -- null)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "Note: uncommitted changes are not checked; the clones hold $(git rev-parse --short HEAD)."
work=$PWD/build/reproducible/windows
rm -rf "$work"
a=$work/a/tesilka
b=$work/second-clone/at-a-longer-path/tesilka
# Both hold the commit taken now, whatever is committed while the first one builds.
commit=$(git rev-parse HEAD)
for c in "$a" "$b"; do
    git clone -q --no-local . "$c"
    git -C "$c" checkout -q "$commit"
    make -C "$c" windows
done

status=0
for f in SHA256SUMS $(cut -d' ' -f3 "$a/build/windows/SHA256SUMS"); do
    if cmp "$a/build/windows/$f" "$b/build/windows/$f"; then
        echo "same:   $f $(sha256sum <"$a/build/windows/$f" | cut -c1-16)"
    else
        status=1
    fi
done
elapsed=$(($(date +%s) - start))
printf 'Two Windows builds in %d min %02d s.\n' $((elapsed / 60)) $((elapsed % 60))
if [ $status -ne 0 ]; then
    echo "Not reproducible. The clones are kept in $work; diffoscope shows what differs."
    exit 1
fi
echo "Reproducible: both builds gave the same Windows files."
[ "${KEEP:-0}" = 1 ] || rm -rf "$work"
