#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: sbuild and autopkgtest run in a root they are given, which mmdebstrap makes;
# this keeps one of each kind, and checks and tests what sbuild built.
# The package as Debian builds it, for Debian SUITE: sbuild in unshare mode, tests run, lintian's
# findings failing it; desktop files and contents checked; then autopkgtest of it. Into
# build/SUITE-ARCH/. ARCH (arm64): cross-built, the tests run under qemu-user, autopkgtest's
# root under qemu-user-static. With a compiler launcher (CI's ccache), as root, who may give a
# cache to the build's ids, the compiles go through a cache of their own beside CCACHE_DIR.
# Usage: scripts/sbuild.sh [--twice | --autopkgtest DIR] SUITE [ARCH]
#   --twice            two builds without tests, at build paths of different lengths, into
#                      build/reproducible/SUITE-ARCH/{1,2}, whose .debs must be the same
#   --autopkgtest DIR  autopkgtest only, of the package in DIR, into DIR/autopkgtest-SUITE/
# shellcheck disable=SC2016 # $1 in a hook is the root, expanded by mmdebstrap's hook shell
set -euo pipefail
cd "$(dirname "$0")/.."
mode=build
case ${1:-} in
--twice) mode=twice; shift ;;
--autopkgtest) mode=autopkgtest debs=${2:?--autopkgtest needs a folder}; shift 2 ;;
esac
suite=${1:?usage: scripts/sbuild.sh [--twice | --autopkgtest DIR] SUITE [ARCH]}
build_arch=$(dpkg --print-architecture)
arch=${2:-}
[ "$arch" != "$build_arch" ] || arch=
host_arch=${arch:-$build_arch}

# WHAT-IT-IS-FOR | root KIND ARGUMENT...: a root tarball of SUITE in the cache, made with
# mmdebstrap's ARGUMENTS when missing or a month old; older ones of the same KIND go. Its name
# ends in a digest of standard input, so a change there makes a new one. With apt's own solver,
# which sbuild would copy in from this machine for a cross build: of another release, it may not
# run there.
root() {
    local kind=$1 dir=${TESILKA_CACHE:-/var/cache/tesilka}/tarballs path
    shift
    path=$dir/$kind-$(sha256sum | cut -c1-12).tar.zst
    mkdir -p "$dir"
    if [ -z "$(find "$path" -mtime -30 2>/dev/null)" ]; then
        # Not a root another run is making (.new).
        find "$dir" -maxdepth 1 -name "$kind-*.tar.zst" ! -name '*.new.tar.zst' -delete
        # As root, in a mount namespace of its own: a process that opens every mount point (as
        # stress-ng's io workers do) would hold the root's /proc busy and fail its unmount.
        $([ "$(id -u)" -ne 0 ] || echo unshare --mount --propagation private) \
            mmdebstrap --include=apt-utils "$@" "$suite" "${path%.tar.zst}.new.tar.zst" >&2
        mv "${path%.tar.zst}.new.tar.zst" "$path"
    fi
    echo "$path"
}

# Both run the root in namespaces, which map the caller's subordinate ids.
user=$(id -un)
grep -q "^$user:" /etc/subuid || { echo "sbuild and autopkgtest need subordinate ids for $user," \
    "as root: usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $user"; exit 1; }

autopkgtest() {
    local emulator=() deb src test_root depends
    [ -z "$arch" ] || emulator=(qemu-user-static binfmt-support arch-test)
    scripts/install-deps.sh mmdebstrap uidmap autopkgtest "${emulator[@]}"
    deb=$(ls "$1"/tesilka_*_"$host_arch".deb 2>/dev/null) ||
        { echo "No $1/tesilka_*_$host_arch.deb to test"; exit 1; }
    if [ -n "$arch" ]; then
        # qemu-user-static registers with binfmt_misc, which a container may not have mounted.
        [ -e /proc/sys/fs/binfmt_misc/status ] ||
            mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
        [ "$(head -n1 /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null)" = enabled ] ||
            update-binfmts --enable qemu-aarch64
    fi
    # The root holds the package's and its tests' Depends: the package goes in with what it
    # needs and out again; what it needed stays, as if asked for. dpkg-dev: autopkgtest builds
    # the source package in the root.
    depends=$(sed -n 's/^Depends://p' debian/tests/control | tr , ' ' | sed 's/\<tesilka\>//')
    test_root=$({ dpkg-deb -f "$deb" Depends; cat debian/tests/control; } | root \
        "$suite-$host_arch-test" --variant=apt --architectures="$host_arch" --include=dpkg-dev \
        --customize-hook="copy-in $(realpath "$deb") /tmp" \
        --customize-hook="chroot \"\$1\" apt-get install -y --no-install-recommends \
/tmp/${deb##*/} $depends" \
        --customize-hook='chroot "$1" dpkg --remove tesilka' --customize-hook='rm "$1"/tmp/*.deb' \
        --customize-hook='chroot "$1" sh -c "apt-mark showauto | xargs -r apt-mark manual >/dev/null"')
    src=build/autopkgtest/$suite-$host_arch
    scripts/build-deb.sh --source-only "$src"
    rm -rf "$1/autopkgtest-$suite"
    command autopkgtest --output-dir="$1/autopkgtest-$suite" --setup-commands='apt-get update' \
        "$deb" "$src/tesilka/" -- \
        unshare --tarball="$test_root" --arch="$host_arch" --release="$suite"
}
if [ $mode = autopkgtest ]; then autopkgtest "$debs"; exit; fi

scripts/install-deps.sh sbuild mmdebstrap uidmap desktop-file-utils appstream devscripts
# The build root holds what sbuild would install for every run: the Build-Depends and lintian.
# The digest's first line counts the changes to how it is made.
build_root=$({ echo 2; cat debian/control; } | root "$suite-$build_arch${arch:+-$arch}-build" \
    --variant=buildd --architectures="$build_arch${arch:+,$arch}" \
    --include="lintian,ccache${arch:+,crossbuild-essential-$arch}" \
    --customize-hook='mkdir "$1"/tmp/src' --customize-hook="copy-in $PWD/debian /tmp/src" \
    --customize-hook="chroot \"\$1\" apt-get build-dep -y --no-install-recommends \
${arch:+-a $arch -P cross }/tmp/src" \
    --customize-hook='rm -rf "$1"/tmp/src')
sbuild=(sbuild --chroot-mode=unshare --chroot="$build_root" --dist="$suite" --nolog
    ${arch:+--host=$arch})
export SBUILD_CONFIG=$PWD/scripts/sbuild.conf

if [ $mode = twice ]; then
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
    (cd "$out/1" && sha256sum -- *.deb) | (cd "$out/2" && sha256sum --check)
    exit
fi

if [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && [ -n "${CCACHE_DIR:-}" ] && [ "$(id -u)" -eq 0 ]
then
    # Root inside is the first subordinate id outside.
    first() { awk -F: -v u="$user" '$1 == u { print $2; exit }' "/etc/sub$1"; }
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
autopkgtest "$out"
