#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: autopkgtest runs in a root it is given; this makes that root, and for another
# architecture the emulator that runs it.
# autopkgtest (debian/tests) of the package in DIR in a fresh minimal root of Debian SUITE, of
# the package's architecture ARCH (this machine's unless told); arm64: the root's programs run
# under qemu-user-static through binfmt_misc. Its output goes to DIR/autopkgtest-SUITE/.
# Usage: scripts/autopkgtest.sh DIR SUITE [ARCH]
# shellcheck disable=SC2016 # $1 in a hook is the root, expanded by mmdebstrap's hook shell
set -euo pipefail
cd "$(dirname "$0")/.."
debs=${1:?usage: scripts/autopkgtest.sh DIR SUITE [ARCH]} suite=${2:?a suite}
arch=${3:-$(dpkg --print-architecture)}
emulator=()
[ "$arch" = "$(dpkg --print-architecture)" ] || emulator=(qemu-user-static binfmt-support arch-test)
scripts/install-deps.sh mmdebstrap uidmap autopkgtest "${emulator[@]}"
deb=$(ls "$debs"/tesilka_*_"$arch".deb 2>/dev/null) ||
    { echo "No $debs/tesilka_*_$arch.deb to test"; exit 1; }
if [ ${#emulator[@]} -gt 0 ]; then
    # qemu-user-static registers itself with binfmt_misc, which a container may not have mounted.
    [ -e /proc/sys/fs/binfmt_misc/status ] ||
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    [ "$(head -n1 /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null)" = enabled ] ||
        update-binfmts --enable qemu-aarch64
fi
# The root holds the package's and its tests' Depends: the package goes in with what it needs
# and out again; what it needed stays, as if asked for. dpkg-dev: autopkgtest builds the source
# package in the root.
test_depends=$(sed -n 's/^Depends://p' debian/tests/control | tr , ' ' | sed 's/\<tesilka\>//')
root=$({ dpkg-deb -f "$deb" Depends; cat debian/tests/control; } | scripts/debian-root.sh \
    "$suite-$arch-test" "$suite" --variant=apt --architectures="$arch" --include=dpkg-dev \
    --customize-hook="copy-in $(realpath "$deb") /tmp" \
    --customize-hook="chroot \"\$1\" apt-get install -y --no-install-recommends \
/tmp/${deb##*/} $test_depends" \
    --customize-hook='chroot "$1" dpkg --remove tesilka' --customize-hook='rm "$1"/tmp/*.deb' \
    --customize-hook='chroot "$1" sh -c "apt-mark showauto | xargs -r apt-mark manual >/dev/null"')
src=build/autopkgtest/$suite-$arch
scripts/build-deb.sh --source-only "$src"
rm -rf "$debs/autopkgtest-$suite"
autopkgtest --output-dir="$debs/autopkgtest-$suite" --setup-commands='apt-get update' \
    "$deb" "$src/tesilka/" -- unshare --tarball="$root" --arch="$arch" --release="$suite"
