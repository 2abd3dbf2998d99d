#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, and nothing else:
# on a machine that has them all it does nothing and asks nothing.
set -euo pipefail

packages=(
    cmake make g++ pkgconf
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
    fonts-liberation fonts-wine
    xvfb xauth
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "These Debian packages are missing: ${missing[*]}"
        echo "Installing them needs root, and sudo is not installed. Either run, as root:"
        echo "    su -c 'apt-get update && apt-get install -y --no-install-recommends ${missing[*]}'"
        echo "and then this command again, or install sudo (su -c 'apt-get install sudo') and add"
        echo "yourself to the sudo group."
        exit 1
    fi
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# A package the lists do not know yet needs fresh lists first.
if ! "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"; then
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi
