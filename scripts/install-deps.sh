#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: apt-get build-dep installs the build's packages but not the development extras
# and the Czech locale, and asks even when nothing is missing.
# Installs the Debian packages that building, testing and running need, and nothing else, and
# generates the Czech locale the tests also run under: on a machine that has it all it does
# nothing and asks nothing. Without root or sudo it stops once, with one command for root that
# does both (`su -`: a login shell, whose PATH has locale-gen).
# Usage: scripts/install-deps.sh [--package] [--arch ARCH] [PACKAGE...]
#   --package   what `make package` needs; apt-get build-dep brings it (debhelper and
#               build-essential) for every command, so it asks for nothing more
#   --arch ARCH for a cross build to the Debian architecture ARCH (arm64): the architecture
#               added to dpkg's, the Build-Depends for it, its cross compilers, and qemu-user,
#               which runs its tests
# The build's own packages are debian/control's Build-Depends, which apt reads itself
# (`apt-get build-dep` on the source folder); a simulation first tells whether anything is
# missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

asked=()
arch=
while [ $# -gt 0 ]; do
    case "$1" in
    --package) ;;
    --arch) arch=${2:?--arch needs an architecture}; shift ;;
    *) asked+=("$1") ;;
    esac
    shift
done
[ "$arch" != "$(dpkg --print-architecture)" ] || arch=
# Beyond the package's build (build-dep adds build-essential, the compiler and make): the
# benchmarks that the development builds include, a virtual display for `make screenshot` and
# `xvfb-run`, and the locale generator.
extra=(libbenchmark-dev xvfb xauth locales "${asked[@]}")

# A source folder is named by a path; apt takes "." for a package named ".".
build_dep=(build-dep --no-install-recommends "$root/")
add_arch=0
if [ -n "$arch" ]; then
    build_dep=(build-dep --no-install-recommends -a "$arch" "$root/")
    extra+=("crossbuild-essential-$arch" qemu-user)
    dpkg --print-foreign-architectures | grep -qx "$arch" || add_arch=1
fi
# The packages it would install; when apt cannot tell (lists older than debian/control), the
# field's name stands for them.
if out=$(LC_ALL=C apt-get -s "${build_dep[@]}" 2>&1); then
    mapfile -t missing < <(sed -n 's/^Inst \([^ ]*\) .*/\1/p' <<<"$out")
else
    missing=("of debian/control's Build-Depends")
fi
need_build_dep=${#missing[@]}
missing_extra=()
for p in "${extra[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || missing_extra+=("$p")
done
missing+=("${missing_extra[@]}")
[ $add_arch -eq 0 ] || missing+=("(the architecture $arch)")
locale=cs_CZ.UTF-8
# locale -a spells the locale "cs_CZ.utf8".
have_locale=0
if locale -a 2>/dev/null | grep -qix 'cs_CZ\.utf-\?8'; then have_locale=1; fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
        sudo=(sudo)
    elif [ ${#missing[@]} -gt 0 ] || [ $have_locale -eq 0 ]; then
        what=()
        [ ${#missing[@]} -eq 0 ] || what+=("the Debian packages ${missing[*]}")
        [ $have_locale -eq 1 ] || what+=("the locale $locale")
        echo "Missing: ${what[0]}${what[1]:+, and ${what[1]}}."
        echo "Installing needs root, and sudo is not installed. This, with root's password, does"
        echo "all of it at once:"
        # With what `make package` needs too: one stop for every command in the README.
        cmd=$(printf '%q ' "$here/install-deps.sh" --package ${arch:+--arch "$arch"} "${asked[@]}")
        echo "    su - -c '${cmd% }'"
        echo "Then run your command again."
        exit 1
    fi
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another install may hold the lock for a while; wait for it rather than fail.
    apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 -y)
    if [ $add_arch -eq 1 ]; then
        "${sudo[@]}" dpkg --add-architecture "$arch"
        "${apt[@]}" update
    fi
    install() {
        if [ "$need_build_dep" -gt 0 ]; then "${apt[@]}" "${build_dep[@]}" || return; fi
        if [ ${#missing_extra[@]} -gt 0 ]; then
            "${apt[@]}" install --no-install-recommends "${missing_extra[@]}" || return
        fi
    }
    # A package the lists do not know yet needs fresh lists first.
    if ! install; then
        "${apt[@]}" update
        install
    fi
fi

if [ $have_locale -eq 0 ]; then
    echo "Generating the locale $locale"
    # Kept in locale.gen, so that a later locale-gen (as after an update of locales) keeps it.
    if ! grep -qx "$locale UTF-8" /etc/locale.gen 2>/dev/null; then
        if grep -qx "# *$locale UTF-8" /etc/locale.gen 2>/dev/null; then
            "${sudo[@]}" sed -i "s/^# *$locale UTF-8\$/$locale UTF-8/" /etc/locale.gen
        else
            echo "$locale UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
        fi
    fi
    "${sudo[@]}" locale-gen
fi
