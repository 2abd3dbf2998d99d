#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's own path on a minimal Debian system, as its code blocks say it. sbuild and
# autopkgtest build and test the package from its source; no Debian tool follows a new user
# through the README, so this script does, in fresh minimal roots that mmdebstrap makes for each
# run and throws away, with no package lists (as a new system has none): first as a user without
# sudo, then as root. Only the downloaded packages are kept, in the cache, so that a later run
# fetches little. A root of the same kind, with its lists, runs what needs another release's
# tools (Windows, on Debian 13's MinGW-w64, Wine and Qt). Needs root.
# Usage: scripts/test-debian.sh [--tree] [--keep DIR]... [--out DIR]... [SUITE [COMMAND...]]
#   SUITE       a Debian suite: trixie (the default), forky (testing), bookworm, ...
#   COMMAND     run as root in a clone instead of the README's path, e.g. `make check-dist`
#   --tree      the clone's files as they stand, committed or not, instead of its HEAD, at the
#               clone's own path
#   --keep DIR  a folder of this machine (a cache) seen at its own path inside, and copied back
#               afterwards, whether the command passed or not (in the README's path: root's run)
#   --out DIR   a folder the command makes in the clone, copied back into this clone's DIR
# The README's path is the code blocks of its section "From the source", in order, each marked
# by the comment line before it: `<!-- for: root -->`, `<!-- for: user -->` (a user without
# sudo) or `<!-- for: everyone -->`. A user's lines run in one login shell (`su -`) of theirs.
# `make run` must end saying there is no display, having built the program alone. The user's
# run leaves `make test` out: root's runs it, and what differs for the user (installing through
# `su -`) is over by then. The user's `su -` to root is let in without the password.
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
    readme=$(cat "$repo/README.md")
else
    inside=/root/tesilka
    rev=$(git -C "$repo" rev-parse HEAD)
    what="commit $rev"
    git -C "$repo" bundle create -q "$work/tesilka.tar" HEAD
    fetch="git clone -q /root/tesilka.tar $inside && git -C $inside checkout -q --detach $rev"
    readme=$(git -C "$repo" show HEAD:README.md)
fi
# What the machine's environment would not give a new user's shell, but CI asks for.
env | grep -E '^(CI|DEB_BUILD_OPTIONS|SOURCE_DATE_EPOCH|TESILKA_[A-Z_]*)=' \
    | sed 's/^/export /' >"$work/env" || true

# One root: the packages and, with 1, the kept folders copied in; the hooks in $pre, $run (in
# mmdebstrap's hook shell on this machine, the root in $1), $post; everything copied back. A
# failing hook would end mmdebstrap before the copies back, so the run's status waits in the root
# for the last hook.
make_root() {
    local with_keep=$1 dir h start=$SECONDS
    local hooks=(--setup-hook='mkdir -p "$1"/var/cache/apt/archives'
        --setup-hook="sync-in $archives /var/cache/apt/archives/")
    if [ "$with_keep" = 1 ]; then
        for dir in "${keep[@]}"; do
            mkdir -p "$dir"
            hooks+=(--setup-hook="mkdir -p \"\$1\"$dir" --setup-hook="sync-in $dir $dir")
        done
    fi
    hooks+=(--customize-hook="copy-in $work/tesilka.tar $work/env /root/")
    for h in "${pre[@]}"; do hooks+=(--customize-hook="$h"); done
    hooks+=(--customize-hook="status=0; $run || status=\$?; echo \$status >\"\$1\"/root/status")
    for h in "${post[@]}"; do hooks+=(--customize-hook="$h"); done
    # What the run left running there (a daemon an installation started) holds the root's mounts.
    hooks+=(--customize-hook="$reap")
    hooks+=(--customize-hook="sync-out /var/cache/apt/archives $archives")
    if [ "$with_keep" = 1 ]; then
        for dir in "${keep[@]}"; do hooks+=(--customize-hook="sync-out $dir $dir"); done
    fi
    hooks+=(--customize-hook='exit "$(cat "$1"/root/status)"')
    # In a mount namespace of its own: a namespace that another program makes meanwhile (sbuild's,
    # autopkgtest's) would hold copies of the root's mounts, and keep them from being unmounted.
    unshare --mount --propagation private mmdebstrap --mode=root --variant=minbase "$suite" /dev/null \
        --skip=download/empty --skip=essential/unlink "${hooks[@]}" || return
    echo "== $suite, root made and thrown away: $((SECONDS - start)) s"
}

reap='root=$(realpath "$1"); for signal in TERM KILL; do
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] || continue
        echo "== left running in the root, sent SIG$signal: $(tr "\0" " " <"$p/cmdline" 2>/dev/null)"
        kill -s $signal "${p#/proc/}" 2>/dev/null || true
    done
    left=1; n=0
    while [ $left -eq 1 ] && [ $n -lt 50 ]; do
        left=0; n=$((n + 1))
        for p in /proc/[0-9]*; do [ "$(readlink "$p/root" 2>/dev/null)" != "$root" ] || left=1; done
        [ $left -eq 0 ] || sleep 0.1
    done
done'
pre=()
post=()
if [ ${#command[@]} -gt 0 ]; then
    # Quoted for bash, which the root runs it with.
    printf '%q ' "${command[@]}" >"$work/command"
    cat >"$work/path.sh" <<EOF
set -u
. /root/env
apt-get install -y git make || exit
$fetch || exit
cd $inside
echo "== \$(cat /root/command)  ($suite, $what)"
start=\$(date +%s)
status=0
eval "nice -n 5 \$(cat /root/command)" || status=\$?
echo "== exit \$status after \$((\$(date +%s) - start)) s ($suite)"
exit \$status
EOF
    pre=("copy-in $work/command /root/" "upload $work/path.sh /root/path.sh")
    run='chroot "$1" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash /root/path.sh'
    for dir in "${out[@]}"; do
        rm -rf "${repo:?}/$dir" && mkdir -p "$repo/$dir"
        post+=("[ ! -d \"\$1\"$inside/$dir ] || cp -a \"\$1\"$inside/$dir/. $repo/$dir/")
    done
    make_root 1
    exit
fi

# The README's path. Each marked block's lines, as "WHO<tab>LINE".
steps=$(awk '
    /^## / { section = ($0 == "## From the source"); who = ""; next }
    !section { next }
    /^<!-- for: [a-z]+ -->$/ { who = $3; next }
    /^```/ { if (block) { block = 0; who = "" } else if (who != "") block = 1; next }
    block && NF { print who "\t" $0 }' <<<"$readme")
clone=/srv/tesilka.bundle
for who in user root; do
    grep -P "^($who|everyone)\t" <<<"$steps" | cut -f2- \
        | sed "s|<address of this repository>|$clone|" \
        | if [ $who = root ]; then cat; else grep -v '^make test\b'; fi >"$work/steps.$who"
    grep -q '^git clone ' "$work/steps.$who" || { echo "No git clone for $who in the README"; exit 1; }
done
# CI's compiler cache, for root's run, which builds everything.
{
    [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] \
        || echo "export CMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER"
    [ -z "${CCACHE_DIR:-}" ] || echo "export CCACHE_DIR=$CCACHE_DIR"
} >"$work/env.root"

cat >"$work/steps.sh" <<'EOF'
# The README's lines for one user ($1: steps.WHO), in order, in this login shell.
set -u
. /srv/readme/env
[ "$(id -u)" -ne 0 ] || . /srv/readme/env.root
while IFS= read -r line <&3; do
    echo "== $line   ($(id -un))"
    start=$(date +%s)
    case $line in
    "make run"*)
        # No display here: the program built, alone, and the user told what it needs.
        eval "$line" 2>&1 </dev/null | tee /tmp/run.out
        status=${PIPESTATUS[0]}
        built=$(find build/debug -type f -perm -u+x \( -name '*_tests' -o -name '*_bench' \) | head -3)
        if [ "$status" -eq 0 ] || ! grep -q '^No display' /tmp/run.out || [ ! -x build/debug/tesilka ] \
            || { [ "$(id -u)" -ne 0 ] && [ -n "$built" ]; }; then
            echo "== make run: exit $status; it must build build/debug/tesilka alone and say there is no display (${built:-nothing else built})"
            exit 1
        fi ;;
    *)
        eval "$line" </dev/null || { status=$?; echo "== exit $status: $line"; exit "$status"; } ;;
    esac
    echo "== $(($(date +%s) - start)) s: $line"
done 3<"$1"
EOF

# A new system's state: no package lists until apt-get update. The user, without sudo, whose
# `su -` is let in as if root's password were typed.
pre=('rm -rf "$1"/var/lib/apt/lists/* "$1"/var/cache/apt/*.bin'
    "mkdir -p \"\$1\"/srv/readme && cp $work/env* $work/steps* \"\$1\"/srv/readme/ &&
        cp $work/tesilka.tar \"\$1\"$clone && chmod -R a+rX \"\$1\"/srv"
    'chroot "$1" useradd --create-home --shell /bin/bash learner'
    'sed -i "/pam_rootok/a auth sufficient pam_succeed_if.so quiet ruser = learner" "$1"/etc/pam.d/su')
for who in user root; do
    login=learner with_keep=0
    [ $who = user ] || login=root with_keep=1
    run='chroot "$1" /usr/bin/env -i TERM=dumb su - '$login' \
        -c "bash /srv/readme/steps.sh /srv/readme/steps.'$who'" </dev/null'
    echo "== $suite as $login, the README's path ($what)"
    make_root $with_keep || exit
done
