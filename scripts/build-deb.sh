#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: dpkg-buildpackage and dpkg-source write beside the source folder; this keeps their
# files in build/.
# `make package` on this system: dpkg-buildpackage, tests included, into build/ (the .debs,
# .buildinfo, .changes and SHA256SUMS of the .debs), on a copy of the working tree (what is not
# committed included) under build/: the clone keeps no build leftovers. sbuild builds from the
# source package that --source-only leaves.
# SOURCE_DATE_EPOCH, from the last commit unless set, dates every file in the packages.
# Usage: scripts/build-deb.sh [--source-only DIR | --arch ARCH --suite SUITE]
#   --source-only DIR  DIR/tesilka_VERSION.dsc and its tarball
#   --arch ARCH        sbuild's build for Debian SUITE instead, checks included
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source_only=
case ${1:-} in
--source-only) source_only=$(realpath -m "${2:?--source-only needs a folder}") ;;
--arch) exec scripts/sbuild.sh "${4:?--suite SUITE}" "$2" ;;
esac
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || true)
fi
# Out of a git clone dpkg-buildpackage takes it from debian/changelog.
[ -n "$SOURCE_DATE_EPOCH" ] && export SOURCE_DATE_EPOCH || unset SOURCE_DATE_EPOCH

stage=${source_only:-build/deb/$(dpkg --print-architecture)}
src=$stage/tesilka
rm -rf "${source_only:-$src}"
mkdir -p "$src"
tar -C "$root" --exclude=./build --exclude=./.git --exclude='./obj-*' \
    --exclude=./debian/tesilka --exclude=./debian/tmp --exclude=./debian/.debhelper \
    --exclude=./debian/files --exclude='./debian/*.substvars' \
    --exclude=./debian/debhelper-build-stamp -cf - . | tar -C "$src" -xf -
if [ -n "$source_only" ]; then
    (cd "$stage" && dpkg-source -b tesilka)
    exit 0
fi
scripts/install-deps.sh --package
(cd "$src" && dpkg-buildpackage -us -uc -b)

mapfile -t debs < <(cd "$stage" && ls -- *.deb)
for f in "$stage"/*.deb "$stage"/*.buildinfo "$stage"/*.changes; do
    mv -f "$f" build/
done
rm -rf "$stage"
rmdir build/deb 2>/dev/null || true
(cd build && sha256sum -- tesilka*.deb >SHA256SUMS)
echo "In build/:"
(cd build && ls -l -- "${debs[@]}" SHA256SUMS)
