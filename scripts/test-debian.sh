#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's own path on a minimal Debian system: `apt-get install git make`, a fresh clone,
# `CI=true make test`. sbuild and autopkgtest build and test the package from its source; no
# Debian tool follows a new user through the clone and `make`, so this script does, in a fresh
# minimal root that mmdebstrap makes for each run and throws away. Only the downloaded packages
# are kept, in the cache, so that a later run fetches nothing. Needs root.
# Usage: scripts/test-debian.sh [SUITE [COMMAND...]]
#   SUITE     a Debian suite: trixie (the default), forky (testing), bookworm, ...
#   COMMAND   run in the clone instead of `CI=true make test`, e.g. `make check-dist`
# The commit under test is this clone's HEAD: what is not committed is not tested.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")

suite=${1:-trixie}
[ $# -gt 0 ] && shift
command=("$@")
[ ${#command[@]} -gt 0 ] || command=(env CI=true make test)
[ "$(id -u)" -eq 0 ] || { echo "test-debian.sh: run it as root (mmdebstrap's root mode)"; exit 1; }

archives=${TESILKA_CACHE:-/var/cache/tesilka}/archives/$suite
mkdir -p "$archives"
rev=$(git -C "$repo" rev-parse HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git -C "$repo" bundle create -q "$work/tesilka.bundle" HEAD
printf '%q ' "${command[@]}" >"$work/command"
# What the machine's environment would not give a new user's shell, but CI asks for.
env | grep -E '^(CI|DEB_BUILD_OPTIONS|TESILKA_[A-Z_]*)=' | grep -v '^TESILKA_CACHE=' \
    | sed 's/^/export /' >"$work/env" || true
cat >"$work/path.sh" <<EOF
set -eu
. /root/env
echo "== apt-get install git make"
start=\$(date +%s)
apt-get install -y git make
echo "== apt-get install git make: \$((\$(date +%s) - start)) s"
git clone -q /root/tesilka.bundle /root/tesilka
git -C /root/tesilka checkout -q --detach $rev
cd /root/tesilka
echo "== \$(cat /root/command)  ($suite, commit $rev)"
start=\$(date +%s)
status=0
eval "nice -n 5 \$(cat /root/command)" || status=\$?
echo "== exit \$status after \$((\$(date +%s) - start)) s ($suite)"
exit \$status
EOF

start=$SECONDS
# shellcheck disable=SC2016 # $1 is the root, expanded by mmdebstrap's hook shell
mmdebstrap --mode=root --variant=minbase "$suite" /dev/null \
    --skip=download/empty --skip=essential/unlink \
    --setup-hook='mkdir -p "$1"/var/cache/apt/archives' \
    --setup-hook="sync-in $archives /var/cache/apt/archives/" \
    --customize-hook="copy-in $work/tesilka.bundle $work/command $work/env /root/" \
    --customize-hook="upload $work/path.sh /root/path.sh" \
    --customize-hook='chroot "$1" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        sh /root/path.sh' \
    --customize-hook="sync-out /var/cache/apt/archives $archives"
echo "== the README's path on $suite, root made and thrown away: $((SECONDS - start)) s"
