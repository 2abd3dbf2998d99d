#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: no tool reports the sizes a Wayland client asks the compositor for.
# Starts the program under Wayland, on weston's headless backend, and checks that its window
# is fixed at its designed size: the sizes the client asks the compositor for (the xdg-shell
# requests, logged by WAYLAND_DEBUG) are one fixed size, the content plus the margins of Qt's
# own decoration. weston draws no decoration of its own, so Qt draws it; a screenshot of the
# whole output is left in OUT_DIR to look at.
# Usage: scripts/check-wayland.sh [PROGRAM [OUT_DIR]]
#   PROGRAM  default build/debug/tesilka, built first; OUT_DIR default build/wayland
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/debug/tesilka}
out=${2:-build/wayland}
content="535x550"

scripts/install-deps.sh weston qt6-wayland
if [ $# -eq 0 ]; then make build; fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/wayland-screenshot-*.png

runtime=$(mktemp -d)
chmod 700 "$runtime"
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=tesilka-check
# Pixman, as the headless backend's default renderer draws nothing to take a picture of;
# --debug lets weston-screenshooter in.
weston --backend=headless --renderer=pixman --width=800 --height=700 --socket="$WAYLAND_DISPLAY" \
    --idle-time=0 --debug --log="$out/weston.log" &
pids+=($!)
for _ in $(seq 100); do
    [ -S "$runtime/$WAYLAND_DISPLAY" ] && break
    sleep 0.1
done
[ -S "$runtime/$WAYLAND_DISPLAY" ] || { echo "weston did not start:"; cat "$out/weston.log"; exit 1; }

QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client "$program" 2>"$out/client.log" &
pids+=($!)
# Until the first frame is committed after the compositor's configure, and a little more.
# (libwayland writes an object as interface@id or, in newer releases, interface#id.)
for _ in $(seq 150); do
    grep -q 'xdg_surface[@#][0-9]*\.ack_configure' "$out/client.log" &&
        grep -q 'wl_surface[@#][0-9]*\.commit' "$out/client.log" && break
    sleep 0.1
done
sleep 2
kill -0 "${pids[1]}" 2>/dev/null || { echo "the program did not stay up:"; tail -20 "$out/client.log"; exit 1; }
(cd "$out" && weston-screenshooter)
shot=$(ls "$out"/wayland-screenshot-*.png 2>/dev/null | head -n1 || true)

# The last of each request: Qt sends the content's size first, then with its decoration.
last() { { grep -o "xdg_toplevel[@#][0-9]*\.$1([0-9]*, [0-9]*)" "$out/client.log" || true; } |
    tail -n1 | sed 's/.*(\([0-9]*\), \([0-9]*\))/\1x\2/'; }
geometry=$({ grep -o 'xdg_surface[@#][0-9]*\.set_window_geometry([-0-9]*, [-0-9]*, [0-9]*, [0-9]*)' \
    "$out/client.log" || true; } | tail -n1 | sed 's/.*, \([0-9]*\), \([0-9]*\))/\1x\2/')
min=$(last set_min_size)
max=$(last set_max_size)
decoration=$(grep -c 'zxdg_toplevel_decoration' "$out/client.log" || true)
echo "window geometry asked for: ${geometry:-none}; min size ${min:-none}, max size ${max:-none}"
echo "screenshot: ${shot:-none}"
echo "client log: $out/client.log"
[ -n "$shot" ] || { echo "no screenshot"; exit 1; }
[ -n "$min" ] && [ "$min" = "$max" ] && [ "$min" = "$geometry" ] ||
    { echo "the window is not fixed at one size"; exit 1; }
# Qt's own decoration adds 3 px at the sides and the bottom, 30 at the top.
w=${geometry%x*}
h=${geometry#*x}
[ "$((w - 6))x$((h - 33))" = "$content" ] ||
    { echo "content is $((w - 6))x$((h - 33)), not $content"; exit 1; }
echo "fixed at $geometry: $content of content in Qt's decoration"
[ "$decoration" -eq 0 ] || echo "(the compositor offered server-side decorations)"
