#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, testing and running need, and nothing else, and
# generates the Czech locale the tests also run under: on a machine that has it all it does
# nothing and asks nothing. Without root or sudo it stops once, with one command for root that
# does both.
# Usage: scripts/install-deps.sh [--package] [PACKAGE...]
#   --package   also what `make package` needs (build-essential, debhelper)
# The build's own packages are debian/control's Build-Depends; only pure bash and dpkg-query
# read them, as nothing else may be installed yet.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

# Build-Depends, one name each: the first of alternatives, without versions, architectures,
# build profiles or :native.
build_depends() {
    local line field= value=
    while IFS= read -r line || [ -n "$line" ]; do
        if [ -z "$line" ]; then
            break # the end of the source stanza
        elif [[ $line =~ ^[[:space:]] ]]; then
            [ "$field" = build-depends ] && value+=" $line"
        else
            field=${line%%:*}
            field=${field,,}
            [ "$field" = build-depends ] && value=${line#*:}
        fi
    done <"$root/debian/control"
    local entry
    IFS=, read -ra entries <<<"$value"
    for entry in "${entries[@]}"; do
        entry=${entry%%|*}
        entry=${entry%%[([<]*}
        entry=${entry//[[:space:]]/}
        entry=${entry%%:*}
        [ -n "$entry" ] && echo "$entry"
    done
}

packaging=0
extra=()
for a in "$@"; do
    if [ "$a" = --package ]; then packaging=1; else extra+=("$a"); fi
done

packages=()
for p in $(build_depends); do
    if [ "$p" = debhelper-compat ]; then
        # A virtual package, provided by debhelper: only packaging needs it.
        [ $packaging -eq 1 ] && packages+=(debhelper)
    else
        packages+=("$p")
    fi
done
[ ${#packages[@]} -gt 0 ] || { echo "no Build-Depends found in $root/debian/control"; exit 1; }
# Beyond the package's build: the compiler (build-essential is implied there), the benchmarks
# that the development builds include, a virtual display for `make screenshot` and `xvfb-run`,
# and the locale generator.
packages+=(g++ make libbenchmark-dev xvfb xauth locales)
[ $packaging -eq 1 ] && packages+=(build-essential)
packages+=("${extra[@]}")

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$p")
done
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
        cmd=$(printf '%q ' "$here/install-deps.sh" --package "${extra[@]}")
        echo "    su -c '${cmd% }'"
        echo "Then run your command again."
        exit 1
    fi
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another install may hold the lock for a while; wait for it rather than fail.
    apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600)
    # A package the lists do not know yet needs fresh lists first.
    if ! "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; then
        "${apt[@]}" update
        "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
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
