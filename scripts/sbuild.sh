#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: sbuild builds in a root it is given, and leaves checking and testing what it
# built to its caller.
# The package as Debian builds it, for Debian SUITE: sbuild in unshare mode, tests run, lintian's
# findings failing it; desktop files and contents checked; then autopkgtest of it. Into
# build/SUITE-ARCH/. ARCH (arm64): cross-built, the tests run under qemu-user. The build root
# holds what sbuild would install for every run: the Build-Depends and lintian.
# --twice: two builds without tests, at build paths of different lengths, into
# build/reproducible/SUITE-ARCH/{1,2}, whose .debs must be the same.
# With a compiler launcher (CI's ccache) and as root, who may give a cache to the build's ids, the
# compiles go through a cache of their own beside CCACHE_DIR.
# Usage: scripts/sbuild.sh [--twice] SUITE [ARCH]
# shellcheck disable=SC2016 # $1 in a hook is the root, expanded by mmdebstrap's hook shell
set -euo pipefail
cd "$(dirname "$0")/.."
twice=0
if [ "${1:-}" = --twice ]; then twice=1; shift; fi
suite=${1:?usage: scripts/sbuild.sh [--twice] SUITE [ARCH]}
build_arch=$(dpkg --print-architecture)
arch=${2:-}
[ "$arch" != "$build_arch" ] || arch=
host_arch=${arch:-$build_arch}
scripts/install-deps.sh sbuild mmdebstrap uidmap desktop-file-utils appstream devscripts

# The digest's first line counts the changes to how a build root is made.
root=$({ echo 2; cat debian/control; } | scripts/debian-root.sh \
    "$suite-$build_arch${arch:+-$arch}-build" "$suite" --variant=buildd \
    --architectures="$build_arch${arch:+,$arch}" \
    --include="lintian,ccache${arch:+,crossbuild-essential-$arch}" \
    --customize-hook='mkdir "$1"/tmp/src' --customize-hook="copy-in $PWD/debian /tmp/src" \
    --customize-hook="chroot \"\$1\" apt-get build-dep -y --no-install-recommends \
${arch:+-a $arch -P cross }/tmp/src" \
    --customize-hook='rm -rf "$1"/tmp/src')
sbuild=(sbuild --chroot-mode=unshare --chroot="$root" --dist="$suite" --nolog
    ${arch:+--host=$arch})
export SBUILD_CONFIG=$PWD/scripts/sbuild.conf

if [ $twice -eq 1 ]; then
    out=build/reproducible/$suite-$host_arch
    scripts/build-deb.sh --source-only "$out"
    for n in 1 2; do
        path=/tmp/b
        [ $n = 1 ] || path=/tmp/second-build/at-a-longer-path
        mkdir "$out/$n"
        (cd "$out/$n" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" "${sbuild[@]}" \
            --profiles="${arch:+cross,}nocheck" --build-path=$path/tesilka --no-run-lintian \
            --no-run-piuparts --no-run-autopkgtest ../tesilka_*.dsc)
    done
    status=0
    for f in $(cd "$out/1" && ls -- *.deb); do
        if cmp "$out/1/$f" "$out/2/$f"; then
            echo "same: $f $(sha256sum <"$out/1/$f" | cut -c1-16)"
        else
            status=1
        fi
    done
    exit $status
fi

if [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && [ -n "${CCACHE_DIR:-}" ] && [ "$(id -u)" -eq 0 ]
then
    # Root inside is the first subordinate id outside.
    first() { awk -F: -v u="$(id -un)" '$1 == u { print $2; exit }' "/etc/sub$1"; }
    export TESILKA_SBUILD_CCACHE=$CCACHE_DIR-sbuild
    mkdir -p "$TESILKA_SBUILD_CCACHE"
    chown -R "$(first uid):$(first gid)" "$TESILKA_SBUILD_CCACHE"
fi
# One source is built for each release, so its changelog names none of them. Lintian 2.117 and
# later validate the metainfo without the homepage relaxed, which check-dist.sh has done; Debian
# 12's knows no such tag.
suppress=distribution-and-changes-mismatch
[ "$suite" = bookworm ] || suppress+=,appstream-metadata-validation-failed
out=build/$suite-$host_arch
rm -rf "$out" && mkdir -p "$out"
scripts/build-deb.sh --source-only "$out"
(cd "$out" && DEB_BUILD_OPTIONS="parallel=$(nproc)" "${sbuild[@]}" ${arch:+--profiles=cross} \
    --run-lintian --lintian-opts="--pedantic --display-info --fail-on=error,warning \
--suppress-tags=$suppress" --no-run-piuparts --no-run-autopkgtest tesilka_*.dsc)
scripts/check-dist.sh --no-lintian "$out" "$host_arch"
scripts/autopkgtest.sh "$out" "$suite" "$host_arch"
