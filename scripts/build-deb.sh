#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages from debian/ with dpkg-buildpackage, tests included, into build/:
# tesilka_VERSION_ARCH.deb, its -dbgsym, the .buildinfo and .changes, and SHA256SUMS of the
# .debs. dpkg-buildpackage writes beside the source folder, so it builds a copy of the source
# in build/deb/: nothing lands outside the clone, the clone keeps no build leftovers, and two
# clones never share a parent's file names.
# SOURCE_DATE_EPOCH, from the last commit unless set, dates every file in the packages.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || true)
fi
# Out of a git clone dpkg-buildpackage takes it from debian/changelog.
[ -n "$SOURCE_DATE_EPOCH" ] && export SOURCE_DATE_EPOCH || unset SOURCE_DATE_EPOCH

stage=build/deb
src=$stage/tesilka
rm -rf "$stage"
mkdir -p "$src"
tar -C "$root" --exclude=./build --exclude=./.git --exclude='./obj-*' \
    --exclude=./debian/tesilka --exclude=./debian/tmp --exclude=./debian/.debhelper \
    --exclude=./debian/files --exclude='./debian/*.substvars' \
    --exclude=./debian/debhelper-build-stamp -cf - . | tar -C "$src" -xf -
(cd "$src" && dpkg-buildpackage -us -uc -b)

mapfile -t debs < <(cd "$stage" && ls -- *.deb)
for f in "$stage"/*.deb "$stage"/*.buildinfo "$stage"/*.changes; do
    mv -f "$f" build/
done
rm -rf "$stage"
(cd build && sha256sum -- "${debs[@]}" >SHA256SUMS)
echo "In build/:"
(cd build && ls -l -- "${debs[@]}" SHA256SUMS)
