#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's own path on a minimal Debian system: `apt-get install git make`, a fresh clone,
# `CI=true make test`. sbuild and autopkgtest build and test the package from its source; no
# Debian tool follows a new user through the clone and `make`, so this script does, in a fresh
# minimal root that mmdebstrap makes for each run and throws away. Only the downloaded packages
# are kept, in the cache, so that a later run fetches nothing. The same path runs what needs
# another release's tools (Windows, on Debian 13's MinGW-w64, Wine and Qt). Needs root.
# Usage: scripts/test-debian.sh [--tree] [--keep DIR]... [--out DIR]... [SUITE [COMMAND...]]
#   SUITE       a Debian suite: trixie (the default), forky (testing), bookworm, ...
#   COMMAND     run in the clone instead of `CI=true make test`, e.g. `make check-dist`
#   --tree      the clone's files as they stand, committed or not, instead of its HEAD, at the
#               clone's own path
#   --keep DIR  a folder of this machine (a cache) seen at its own path inside, and copied back
#               afterwards, whether the command passed or not
#   --out DIR   a folder the command makes in the clone, copied back into this clone's DIR
# shellcheck disable=SC2016 # $1 in a hook is the root, expanded by mmdebstrap's hook shell
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")

tree=0
keep=()
out=()
while [ $# -gt 0 ]; do
    case "$1" in
    --tree) tree=1; shift ;;
    --keep) keep+=("$(realpath -m "$2")"); shift 2 ;;
    --out) out+=("$2"); shift 2 ;;
    *) break ;;
    esac
done
suite=${1:-trixie}
[ $# -gt 0 ] && shift
command=("$@")
[ ${#command[@]} -gt 0 ] || command=(env CI=true make test)
[ "$(id -u)" -eq 0 ] || { echo "test-debian.sh: run it as root (mmdebstrap's root mode)"; exit 1; }

archives=${TESILKA_CACHE:-/var/cache/tesilka}/archives/$suite
mkdir -p "$archives"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $tree -eq 1 ]; then
    what="the files in $repo"
    # At the clone's own path, as a build here would be: paths a build keeps stay the same.
    inside=$(printf %q "$repo")
    git -C "$repo" ls-files -z --cached --others --exclude-standard \
        | tar -C "$repo" --null --ignore-failed-read -T - -cf "$work/tesilka.tar" 2>/dev/null
    fetch="mkdir -p $inside && tar -C $inside -xf /root/tesilka.tar"
else
    inside=/root/tesilka
    rev=$(git -C "$repo" rev-parse HEAD)
    what="commit $rev"
    git -C "$repo" bundle create -q "$work/tesilka.tar" HEAD
    fetch="git clone -q /root/tesilka.tar $inside && git -C $inside checkout -q --detach $rev"
fi
# Quoted for bash, which the root runs it with.
printf '%q ' "${command[@]}" >"$work/command"
# What the machine's environment would not give a new user's shell, but CI asks for.
env | grep -E '^(CI|DEB_BUILD_OPTIONS|SOURCE_DATE_EPOCH|TESILKA_[A-Z_]*)=' \
    | sed 's/^/export /' >"$work/env" || true
cat >"$work/path.sh" <<EOF
set -u
. /root/env
echo "== apt-get install git make"
start=\$(date +%s)
apt-get install -y git make || exit
echo "== apt-get install git make: \$((\$(date +%s) - start)) s"
$fetch || exit
cd $inside
echo "== \$(cat /root/command)  ($suite, $what)"
start=\$(date +%s)
status=0
eval "nice -n 5 \$(cat /root/command)" || status=\$?
echo "== exit \$status after \$((\$(date +%s) - start)) s ($suite)"
exit \$status
EOF

# A failing hook would end mmdebstrap before the copies back, so the command's status waits in
# the root for the last hook.
hooks=(--setup-hook='mkdir -p "$1"/var/cache/apt/archives'
    --setup-hook="sync-in $archives /var/cache/apt/archives/")
for dir in "${keep[@]}"; do
    mkdir -p "$dir"
    hooks+=(--setup-hook="mkdir -p \"\$1\"$dir" --setup-hook="sync-in $dir $dir")
done
hooks+=(--customize-hook="copy-in $work/tesilka.tar $work/command $work/env /root/"
    --customize-hook="upload $work/path.sh /root/path.sh"
    --customize-hook='status=0; chroot "$1" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash /root/path.sh || status=$?; echo $status >"$1"/root/status'
    --customize-hook="sync-out /var/cache/apt/archives $archives")
for dir in "${keep[@]}"; do hooks+=(--customize-hook="sync-out $dir $dir"); done
for dir in "${out[@]}"; do
    rm -rf "${repo:?}/$dir" && mkdir -p "$repo/$dir"
    hooks+=(--customize-hook="[ ! -d \"\$1\"$inside/$dir ] || cp -a \"\$1\"$inside/$dir/. $repo/$dir/")
done
hooks+=(--customize-hook='exit "$(cat "$1"/root/status)"')

start=$SECONDS
mmdebstrap --mode=root --variant=minbase "$suite" /dev/null \
    --skip=download/empty --skip=essential/unlink "${hooks[@]}"
echo "== $suite, root made and thrown away: $((SECONDS - start)) s"
