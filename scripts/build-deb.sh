#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages from debian/ with dpkg-buildpackage, tests included, into build/:
# tesilka_VERSION_ARCH.deb, its -dbgsym, the .buildinfo and .changes, and SHA256SUMS of every
# tesilka .deb there, of each architecture built. dpkg-buildpackage writes beside the source
# folder, so it builds a copy of the source in build/deb/ARCH/: nothing lands outside the clone,
# the clone keeps no build leftovers, and two clones never share a parent's file names.
# SOURCE_DATE_EPOCH, from the last commit unless set, dates every file in the packages.
# Usage: scripts/build-deb.sh [--arch ARCH --suite SUITE]
#   --arch ARCH    cross-built for the Debian architecture ARCH (arm64) with dpkg-buildpackage -a,
#   --suite SUITE  for the Debian release SUITE (trixie): on that release itself, or else in a
#                  minimal root of it (scripts/debian-root.sh, as root); what the build needs is
#                  installed there first, and the tests run under qemu-user
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
arch=
suite=
while [ $# -gt 0 ]; do
    case "$1" in
    --arch) arch=$2; shift 2 ;;
    --suite) suite=$2; shift 2 ;;
    *) echo "build-deb.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ -n "$arch" ] && [ -z "$suite" ]; then echo "build-deb.sh: --arch needs --suite" >&2; exit 2; fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || true)
fi
# Out of a git clone dpkg-buildpackage takes it from debian/changelog.
[ -n "$SOURCE_DATE_EPOCH" ] && export SOURCE_DATE_EPOCH || unset SOURCE_DATE_EPOCH

stage=build/deb/${arch:-$(dpkg --print-architecture)}
src=$stage/tesilka
rm -rf "$stage"
mkdir -p "$src"
tar -C "$root" --exclude=./build --exclude=./.git --exclude='./obj-*' \
    --exclude=./debian/tesilka --exclude=./debian/tmp --exclude=./debian/.debhelper \
    --exclude=./debian/files --exclude='./debian/*.substvars' \
    --exclude=./debian/debhelper-build-stamp -cf - . | tar -C "$src" -xf -
if [ -z "$arch" ]; then
    (cd "$src" && dpkg-buildpackage -us -uc -b)
else
    on_suite=("$root/scripts/debian-root.sh" --or-here "$suite" --bind "$root" --cd "$src" --)
    "${on_suite[@]}" "$root/scripts/install-deps.sh" --package --arch "$arch"
    start=$SECONDS
    "${on_suite[@]}" dpkg-buildpackage -us -uc -b -a"$arch"
    echo "cross-built for $arch on $suite in $((SECONDS - start)) s"
fi

mapfile -t debs < <(cd "$stage" && ls -- *.deb)
for f in "$stage"/*.deb "$stage"/*.buildinfo "$stage"/*.changes; do
    mv -f "$f" build/
done
rm -rf "$stage"
rmdir build/deb 2>/dev/null || true
# One list for every architecture in build/: rebuilding one keeps the other's line.
(cd build && sha256sum -- tesilka*.deb >SHA256SUMS)
echo "In build/:"
(cd build && ls -l -- "${debs[@]}" SHA256SUMS)
