#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Follows the README's path on another Debian release, as a new user would: in a minimal root
# of that release (scripts/debian-root.sh), `apt-get install git make`, a fresh clone of the
# commit under test, and then `CI=true make test` (or the command given). Needs root.
# Usage: scripts/test-debian.sh [--fresh] [SUITE [COMMAND...]]
#   SUITE     a Debian suite the mirror holds: trixie (the default), forky, bookworm, ...
#   COMMAND   run in the clone instead of `CI=true make test`, e.g. `make check-dist`
#   --fresh   make the root again first
# The commit under test is this clone's HEAD: what is not committed is not tested.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")

fresh=()
if [ "${1:-}" = --fresh ]; then fresh=(--fresh); shift; fi
suite=${1:-trixie}
[ $# -gt 0 ] && shift
command=("$@")
[ ${#command[@]} -gt 0 ] || command=(env CI=true make test)

rev=$(git -C "$repo" rev-parse HEAD)
bundle=$(mktemp -d)
trap 'rm -rf "$bundle"' EXIT
git -C "$repo" bundle create -q "$bundle/tesilka.bundle" HEAD

# shellcheck disable=SC2016 # expanded inside the root
"$here/debian-root.sh" "${fresh[@]}" "$suite" --bind "$bundle" -- sh -euc '
    bundle=$1 rev=$2 suite=$3; shift 3
    echo "== apt-get install git make"
    start=$(date +%s)
    apt-get install -y git make
    echo "== apt-get install git make: $(($(date +%s) - start)) s"
    clone=/root/tesilka
    rm -rf "$clone"
    echo "== git clone (commit $rev)"
    git clone -q "$bundle/tesilka.bundle" "$clone"
    git -C "$clone" checkout -q --detach "$rev"
    echo "== $*   ($suite, in $clone)"
    start=$(date +%s)
    status=0
    cd "$clone" && nice -n 5 "$@" || status=$?
    echo "== $*: exit $status after $(($(date +%s) - start)) s ($suite)"
    exit $status
' - "$bundle" "$rev" "$suite" "${command[@]}"
