#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, testing and running need, and nothing else, and
# generates the Czech locale the tests also run under: on a machine that has it all it does
# nothing and asks nothing.
set -euo pipefail

packages=(
    cmake make g++ pkgconf
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
    fonts-liberation fonts-wine
    xvfb xauth
    locales
    acl
    "$@"
)
locale=cs_CZ.UTF-8

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$p")
done
sudo=()
if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    if [ ${#missing[@]} -gt 0 ]; then
        echo "These Debian packages are missing: ${missing[*]}"
        echo "Installing them needs root, and sudo is not installed. Either run, as root:"
        echo "    su -c 'apt-get update && apt-get install -y --no-install-recommends ${missing[*]}'"
        echo "and then this command again, or install sudo (su -c 'apt-get install sudo') and add"
        echo "yourself to the sudo group."
        exit 1
    fi
elif [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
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

# locale -a spells the locale "cs_CZ.utf8".
if ! locale -a 2>/dev/null | grep -qix 'cs_CZ\.utf-\?8'; then
    if [ "$(id -u)" -ne 0 ] && [ ${#sudo[@]} -eq 0 ]; then
        echo "The locale $locale is missing, and generating it needs root. As root, run:"
        echo "    su -c \"echo '$locale UTF-8' >>/etc/locale.gen && locale-gen\""
        exit 1
    fi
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
