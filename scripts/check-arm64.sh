#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The arm64 package as a Raspberry Pi takes it, in a minimal arm64 root of Debian SUITE
# (scripts/debian-root.sh --arch arm64, kept in the cache) whose programs run under
# qemu-user-static through binfmt_misc: `apt-get install ./tesilka_VERSION_arm64.deb`; then the
# installed program started on a virtual X server of this machine's, a picture of its window
# taken, and through the mouse and keyboard (xdotool) every character ticked, a text generated
# and saved: morse.txt must hold it. The root gets only the package and what it depends on, so
# a dependency missing from the package shows. Needs root.
# Usage: scripts/check-arm64.sh BUILD_DIR [SUITE]   (trixie when not told)
# The pictures: BUILD_DIR/arm64-window.png at start, BUILD_DIR/arm64-generated.png with the text.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
suite=${2:-trixie}
deb=$(ls "$build"/tesilka_*_arm64.deb)

if [ "$(dpkg --print-architecture)" = arm64 ]; then
    "$here/install-deps.sh" debootstrap xdotool imagemagick
else
    "$here/install-deps.sh" debootstrap qemu-user-static binfmt-support xdotool imagemagick
    # qemu-user-static registers itself with binfmt_misc, which a container may not have mounted.
    binfmt=/proc/sys/fs/binfmt_misc
    [ -e $binfmt/status ] || mount -t binfmt_misc binfmt_misc $binfmt
    [ "$(head -n1 $binfmt/qemu-aarch64 2>/dev/null)" = enabled ] ||
        update-binfmts --enable qemu-aarch64
fi

work=$(mktemp -d)
xvfb=
cleanup() {
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp "$deb" "$work/"
in_arm64() { "$here/debian-root.sh" --arch arm64 "$suite" "$@"; }

start=$SECONDS
# An earlier run's package of the same version would stay in place of this one.
# shellcheck disable=SC2016 # expanded inside the root
in_arm64 --bind "$work" --cd "$work" -- sh -c 'dpkg --purge tesilka && apt-get install -y "$1"' \
    - "./$(basename "$deb")"
echo "== installed in the arm64 root in $((SECONDS - start)) s"

# No access control on the display: the root's program connects as it is, through the socket.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.2; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
DISPLAY=:$(cat "$work/display")
export DISPLAY

# The program runs in the root from the work folder, where its save dialog opens, until told.
# shellcheck disable=SC2016 # expanded inside the root
in_arm64 --bind "$work" --bind /tmp/.X11-unix --cd "$work" -- env DISPLAY="$DISPLAY" sh -c '
    tesilka >program.log 2>&1 & pid=$!
    while [ ! -e stop ] && kill -0 $pid 2>/dev/null; do sleep 0.5; done
    { kill $pid; wait $pid; } 2>/dev/null; true' &
root_run=$!
fail() {
    echo "arm64: $*"
    cat "$work/program.log" 2>/dev/null || true
    touch "$work/stop"
    wait $root_run || true
    exit 1
}

start=$SECONDS
window=$(timeout 300 xdotool search --sync --onlyvisible --name '^Tesilka$' | head -n1) ||
    fail "no window within 300 s"
echo "== the window is up $((SECONDS - start)) s after the start under emulation"
sleep 2
import -window "$window" "$build/arm64-window.png"
. "$here/window-places.sh"
xdotool mousemove --window "$window" "${place_all[@]}" click 1
sleep 1
xdotool mousemove --window "$window" "${place_generate[@]}" click 1
sleep 2
import -window "$window" "$build/arm64-generated.png"
xdotool mousemove --window "$window" "${place_save[@]}" click 1
# The save dialog, on morse.txt in the work folder: Return takes it.
dialog=
for _ in $(seq 120); do
    dialog=$(xdotool search --onlyvisible --name '.' 2>/dev/null | grep -vx "$window" | head -n1 || true)
    [ -n "$dialog" ] && break
    sleep 1
done
[ -n "$dialog" ] || fail "no save dialog"
echo "== save dialog: $(xdotool getwindowname "$dialog")"
sleep 2
xdotool windowfocus --sync "$dialog" key Return
for _ in $(seq 60); do [ -s "$work/morse.txt" ] && break; sleep 1; done
[ -s "$work/morse.txt" ] || fail "morse.txt was not saved"
text=$(cat "$work/morse.txt")
# The window's 150 characters, of all 40, in groups of five each followed by a space.
grep -qxE '([A-Z0-9/?=+]{5} ){30}' <<<"$text" || fail "morse.txt holds something else: '$text'"
touch "$work/stop"
wait $root_run || true
echo "saved morse.txt: $text"
echo "arm64 package: installed, started, its window shown and a text saved on $suite arm64"
