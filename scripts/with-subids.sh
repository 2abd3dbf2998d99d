#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command (sbuild, autopkgtest) that uses unshare's user namespaces as root. Those map
# the caller's subordinate ids from /etc/subuid and /etc/subgid, where Debian gives root none,
# and no Debian tool hands out a range for one command: here root gets 65536 ids for the
# command alone, seen through a mount namespace of its own, and the machine's files stay as
# they are. A user, or a root that has a range already, runs the command as it is.
# Usage: scripts/with-subids.sh COMMAND...
set -eu
if [ "$(id -u)" -ne 0 ] || grep -q '^root:' /etc/subuid 2>/dev/null; then exec "$@"; fi
if [ -z "${TESILKA_SUBIDS:-}" ]; then
    TESILKA_SUBIDS=$(mktemp -d)
    export TESILKA_SUBIDS
    echo root:100000:65536 >"$TESILKA_SUBIDS/ids"
    status=0
    unshare --mount --propagation private "$0" "$@" || status=$?
    rm -rf "$TESILKA_SUBIDS"
    exit $status
fi
mount --bind "$TESILKA_SUBIDS/ids" /etc/subuid
mount --bind "$TESILKA_SUBIDS/ids" /etc/subgid
exec "$@"
