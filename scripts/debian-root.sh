#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: the Windows targets run make in this clone on Debian 13's MinGW-w64, Wine and Qt
# from Debian 12; sbuild builds packages only, and this has not yet moved to an mmdebstrap root.
# Runs a command in a minimal root of a Debian release, made with debootstrap from this
# machine's own Debian mirror and kept between runs in the cache, under roots/SUITE. The root is
# made again when it is broken or older than a month; its package lists are refreshed once a
# day. Folders given with --bind are seen inside at the same path, so that a build inside writes
# where one outside would. Needs root (debootstrap, chroot, mounts).
# Usage: scripts/debian-root.sh [--fresh] [--arch ARCH] [--or-here] SUITE [--bind DIR]... [--cd DIR]
#            -- COMMAND...
#   SUITE      a Debian suite the mirror holds: trixie, forky, bookworm, ...
#   --fresh    make the root again first
#   --arch     a root of another Debian architecture (arm64), under roots/SUITE-ARCH; its programs
#              run through qemu-user-static's binfmt_misc entry, which must be enabled
#   --or-here  on a machine of that release (and architecture) itself, the command runs right
#              here in DIR, as the user, with no root
# The command runs as root with a clean environment (LANG=C.UTF-8) and no terminal, and with
# CI, DEB_BUILD_OPTIONS, SOURCE_DATE_EPOCH and TESILKA_* passed through. The cache is
# /var/cache/tesilka, or $TESILKA_CACHE.
set -euo pipefail

fresh=0
arch=$(dpkg --print-architecture)
or_here=0
while [ $# -gt 0 ]; do
    case "$1" in
    --fresh) fresh=1; shift ;;
    --arch) arch=${2:?--arch needs an architecture}; shift 2 ;;
    --or-here) or_here=1; shift ;;
    *) break ;;
    esac
done
suite=${1:?usage: debian-root.sh [--fresh] [--arch ARCH] [--or-here] SUITE [--bind DIR]... [--cd DIR] -- COMMAND...}
shift
binds=()
cwd=/
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    case "$1" in
    --bind) binds+=("$(realpath "$2")"); shift 2 ;;
    --cd) cwd=$(realpath -m "$2"); shift 2 ;;
    *) echo "debian-root.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[ "${1:-}" = -- ] && shift
[ $# -gt 0 ] || { echo "debian-root.sh: no command" >&2; exit 2; }

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ $or_here -eq 1 ] && [ "$codename" = "$suite" ] && [ "$(dpkg --print-architecture)" = "$arch" ]
then
    cd "$cwd" && exec "$@"
fi

[ "$(id -u)" -eq 0 ] || { echo "debootstrap, chroot and mounts need root: run it as root"; exit 1; }

# Every mount lives in a mount namespace of its own, so that none outlives this script, even
# when it is killed, and none is seen by the rest of the machine.
if [ -z "${TESILKA_ROOT_NAMESPACE:-}" ]; then
    again=(--arch "$arch")
    [ $fresh -eq 0 ] || again+=(--fresh)
    again+=("$suite")
    for b in "${binds[@]}"; do again+=(--bind "$b"); done
    TESILKA_ROOT_NAMESPACE=1 exec unshare --mount --propagation private -- \
        "$0" "${again[@]}" --cd "$cwd" -- "$@"
fi

cache=${TESILKA_CACHE:-/var/cache/tesilka}
root=$cache/roots/$suite
foreign=0
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    root=$cache/roots/$suite-$arch
    foreign=1
fi

# The machine's own Debian mirror: the first deb entry for its release.
mirror=$(
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] || continue
        awk -v rel="$codename" '
            function flush() { if (deb && ours && uri != "") print uri; deb = ours = 0; uri = "" }
            /^[[:space:]]*$/ { flush(); next }
            $1 == "Types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
            $1 == "Suites:" { for (i = 2; i <= NF; i++) if ($i == rel) ours = 1 }
            $1 == "URIs:" { uri = $2 }
            END { flush() }' "$f"
    done
    [ -e /etc/apt/sources.list ] &&
        awk -v rel="$codename" '$1 == "deb" && $3 == rel { print $2 }' /etc/apt/sources.list
    true
)
mirror=$(head -n1 <<<"$mirror")
[ -n "$mirror" ] || { echo "no Debian entry for $codename in this machine's apt sources"; exit 1; }

mounted=()
unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
    done
    mounted=()
}
trap unmount_all EXIT
mount_in() { # TYPE-OR---bind SOURCE TARGET [OPTIONS]
    mkdir -p "$root$3"
    if [ "$1" = --bind ]; then
        mount --bind ${4:+-o "$4"} "$2" "$root$3"
    else
        mount -t "$1" ${4:+-o "$4"} "$2" "$root$3"
    fi
    mounted+=("$root$3")
}
# Nothing of the machine may be mounted inside when a root is removed.
remove_root() {
    if grep -qF " $1/" /proc/mounts || grep -qF " $1 " /proc/mounts; then
        echo "$1 has mounts in it: not removed"; exit 1
    fi
    rm -rf --one-file-system "$1"
}
# A clean environment, as a new user's shell would have; no terminal to ask questions on.
in_root() {
    local pass=()
    while IFS= read -r v; do pass+=("$v"); done < <(env | grep -E '^(CI|DEB_BUILD_OPTIONS|SOURCE_DATE_EPOCH|TESILKA_[A-Z_]*)=' | grep -v '^TESILKA_ROOT_NAMESPACE=' || true)
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive TESILKA_IN_ROOT="$suite" "${pass[@]}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

mkdir -p "$cache/roots"
# One run at a time in a root: apt and the builds inside are not shared.
exec 9>"$root.lock"
flock 9

stamp=$root/.tesilka-root
runs=0
chroot "$root" /usr/bin/apt-get --version >/dev/null 2>&1 || runs=$?
# A program that cannot be executed at all (126) is the machine's fault, not the root's.
if [ $foreign -eq 1 ] && [ $runs -eq 126 ]; then
    echo "This machine cannot run $arch programs: qemu-user-static's binfmt_misc entry is missing"
    echo "or disabled (see /proc/sys/fs/binfmt_misc)."
    exit 1
fi
if [ $fresh -eq 1 ] || [ ! -e "$stamp" ] || [ -n "$(find "$stamp" -mtime +30)" ] || [ $runs -ne 0 ]
then
    remove_root "$root"
    remove_root "$root.new"
    # debootstrap knows a suite by its script; one that is newer than this debootstrap is made
    # as sid, which every Debian suite after it has followed.
    script=/usr/share/debootstrap/scripts/$suite
    [ -e "$script" ] || script=/usr/share/debootstrap/scripts/sid
    echo "Making a minimal $suite $arch root in $root from $mirror"
    start=$SECONDS
    debootstrap --variant=minbase --arch="$arch" "$suite" "$root.new" "$mirror" "$script"
    mv "$root.new" "$root"
    # No service starts inside.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod +x "$root/usr/sbin/policy-rc.d"
    echo "$suite $arch from $mirror" >"$stamp"
    echo "root made in $((SECONDS - start)) s"
    rm -f "$root/var/lib/apt/lists/lock"
    refresh=1
else
    refresh=0
    [ -n "$(find "$root/var/lib/apt/lists" -maxdepth 0 -mtime +0)" ] && refresh=1
fi

cp /etc/resolv.conf "$root/etc/resolv.conf"
mount_in proc proc /proc
mount_in sysfs sysfs /sys ro
mount_in --bind /dev /dev
mount_in devpts devpts /dev/pts newinstance,ptmxmode=0666,mode=0620
mount_in tmpfs tmpfs /tmp mode=1777
mount_in tmpfs tmpfs /dev/shm mode=1777
for b in "${binds[@]}"; do mount_in --bind "$b" "$b"; done

if [ $refresh -eq 1 ]; then
    if ! out=$(in_root apt-get update 2>&1); then
        echo "$out"
        # A mirror that is a snapshot serves a suite's Release file past its Valid-Until date.
        if grep -q 'is expired' <<<"$out"; then
            echo "The mirror's Release file for $suite has expired: apt in this root accepts it."
            echo 'Acquire::Check-Valid-Until "false";' \
                >"$root/etc/apt/apt.conf.d/99tesilka-snapshot-mirror"
            in_root apt-get update
        else
            exit 1
        fi
    fi
    touch "$root/var/lib/apt/lists"
fi

in_root sh -c 'cd "$1" && shift && exec "$@"' - "$cwd" "$@"
