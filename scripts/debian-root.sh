#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: sbuild and autopkgtest take a root tarball but keep none up to date; mmdebstrap
# makes one, and this keeps one of each kind.
# Prints the path of a root tarball of Debian SUITE in the cache, which mmdebstrap makes with
# ARGUMENTS when it is missing or a month old; older ones of the same KIND go. Its name ends in a
# digest of standard input (what the root was made for), so a change there makes a new one. With
# apt's own solver, which sbuild would copy in from this machine for a cross build: of another
# release, it may not run there. Both run the root in namespaces, which map the caller's
# subordinate ids.
# Usage: WHAT-IT-IS-FOR | scripts/debian-root.sh KIND SUITE MMDEBSTRAP-ARGUMENT...
set -euo pipefail
kind=$1 suite=$2
shift 2
user=$(id -un)
grep -q "^$user:" /etc/subuid || {
    echo "sbuild and autopkgtest need subordinate ids for $user, as root:" \
        "usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $user" >&2
    exit 1
}
dir=${TESILKA_CACHE:-/var/cache/tesilka}/tarballs
root=$dir/$kind-$(sha256sum | cut -c1-12).tar.zst
mkdir -p "$dir"
if [ -z "$(find "$root" -mtime -30 2>/dev/null)" ]; then
    # Not a root another run is making (.new).
    find "$dir" -maxdepth 1 -name "$kind-*.tar.zst" ! -name '*.new.tar.zst' -delete
    mmdebstrap --include=apt-utils "$@" "$suite" "${root%.tar.zst}.new.tar.zst" >&2
    mv "${root%.tar.zst}.new.tar.zst" "$root"
fi
echo "$root"
