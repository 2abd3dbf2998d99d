#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that no title-bar button, double-click, key or corner drag makes the window larger than
# its design, on the desktops it may meet: weston, mutter (with Qt's adwaita and bradient title
# bars) and kwin on Wayland, and openbox on X11. No standard tool does this: a compositor's
# headless backend takes no input, and what a window is asked to become is the compositor's
# business. So each compositor runs nested in a private Xvfb, where xdotool's clicks and keys
# reach it as a user's would, and the window's size is read from screenshots of the whole
# display (the pixels of the window's face) and, on Wayland, from the client's own requests
# (WAYLAND_DEBUG). A screenshot after each step is left in OUT_DIR to look at. The window is
# Qt 6.8's: on another release than Debian 13, with no arguments, it all runs in a Debian 13 root
# (as root), whose screenshots come back into build/wayland.
# Usage: scripts/check-wayland.sh [PROGRAM [OUT_DIR [DESKTOP...]]]
#   PROGRAM  default build/debug/tesilka, built first; OUT_DIR default build/wayland
#   DESKTOP  weston, mutter-adwaita, mutter-bradient, kwin, openbox; default all
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ] && [ "$(. /etc/os-release && echo "$VERSION_CODENAME")" != trixie ]; then
    scripts/install-deps.sh mmdebstrap
    exec scripts/test-debian.sh --tree --out build/wayland trixie scripts/check-wayland.sh
fi
program=${1:-build/debug/tesilka}
out=${2:-build/wayland}
shift $(($# < 2 ? $# : 2))
desktops=("$@")
[ ${#desktops[@]} -gt 0 ] || desktops=(weston mutter-adwaita mutter-bradient kwin openbox)

scripts/install-deps.sh xvfb xauth imagemagick python3-pil xdotool wmctrl dbus-daemon weston \
    mutter kwin-wayland openbox qt6-wayland
if [ $# -eq 0 ] && [ "$program" = build/debug/tesilka ]; then make build; fi
program=$(realpath "$program")
mkdir -p "$out"
out=$(cd "$out" && pwd)

pids=()
stop() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    pids=()
}
trap stop EXIT

# The bounding box of the window's light pixels, "x y w h", in a screenshot of the display.
shot() {
    import -window root "$out/$1.png"
    /usr/bin/python3 - "$out/$1.png" <<'PY'
import sys
from PIL import Image, ImageChops

# Light pixels, the window's face and fields on the compositors' dark or grey backgrounds
# (mutter's nested output comes out lighter than the face's 0xefefef).
shot = Image.open(sys.argv[1]).convert("RGB")
r, g, b = (c.point(lambda v: 255 if v >= 0xE0 else 0) for c in shot.split())
light = ImageChops.darker(ImageChops.darker(r, g), b)
# Rows and columns with a run of the face's colour: the pointer's few light pixels are not.
w, h = light.size
ys = [y for y in range(h) if light.crop((0, y, w, y + 1)).histogram()[255] >= 50]
xs = [x for x in range(w) if light.crop((x, 0, x + 1, h)).histogram()[255] >= 50]
if not xs or not ys:
    print("0 0 0 0")
else:
    print(min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
PY
}

# The window's sizes, frame included, as the client told a Wayland compositor.
geometries() {
    grep -o 'xdg_surface[@#][0-9]*\.set_window_geometry([-0-9]*, [-0-9]*, [0-9]*, [0-9]*)' |
        sed 's/.*, \([0-9]*\), \([0-9]*\))/\1x\2/' || true
}

# The window's size now: its last geometry on Wayland, its X window's under X11.
window_size() {
    if [ "$platform" = wayland ]; then
        geometries <"$log.client.log" | tail -n1
    else
        xdotool search --onlyvisible --name '^Tesilka$' getwindowgeometry 2>/dev/null |
            sed -n 's/ *Geometry: //p' | tail -n1
    fi
}

failures=0
check_desktop() {
    local desktop=$1 runtime log="$out/$1" display
    runtime=$(mktemp -d)
    chmod 700 "$runtime"
    rm -f "$log".*
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$runtime/display" 2>"$log.xvfb.log" &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$runtime/display" ] && break; sleep 0.1; done
    display=:$(cat "$runtime/display")
    export DISPLAY=$display XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=tesilka-check
    # A session bus of the check's own, stopped with the rest (dbus-run-session would leave a
    # compositor running when it is stopped).
    local bus
    bus=$(dbus-daemon --session --fork --nosyslog --print-address=1 --print-pid=1)
    export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
    pids+=("${bus##*$'\n'}")
    local platform=wayland decoration=() desktop_env=()
    case $desktop in
    weston)
        # No panel: weston places a window anywhere, its title bar under the panel too.
        printf '[shell]\npanel-position=none\n' >"$runtime/weston.ini"
        weston --backend=x11-backend.so --width=1024 --height=768 --socket="$WAYLAND_DISPLAY" \
            --idle-time=0 --config="$runtime/weston.ini" --log="$log.compositor.log" &
        pids+=($!) ;;
    mutter-*)
        [ "$desktop" = mutter-adwaita ] && desktop_env=(XDG_CURRENT_DESKTOP=GNOME) ||
            decoration=(QT_WAYLAND_DECORATION=bradient)
        MUTTER_DEBUG_DUMMY_MODE_SPECS=1024x768 mutter --wayland --nested \
            --no-x11 --wayland-display="$WAYLAND_DISPLAY" >"$log.compositor.log" 2>&1 &
        pids+=($!) ;;
    kwin)
        kwin_wayland --x11-display="$DISPLAY" --socket="$WAYLAND_DISPLAY" \
            --width 1024 --height 768 --no-lockscreen >"$log.compositor.log" 2>&1 &
        pids+=($!) ;;
    openbox)
        platform=xcb
        openbox >"$log.compositor.log" 2>&1 &
        pids+=($!) ;;
    esac
    if [ $platform = wayland ]; then
        for _ in $(seq 150); do [ -S "$runtime/$WAYLAND_DISPLAY" ] && break; sleep 0.1; done
        [ -S "$runtime/$WAYLAND_DISPLAY" ] ||
            { echo "$desktop: the compositor did not start"; tail "$log.compositor.log"; return 1; }
    fi
    sleep 1
    env "${decoration[@]}" "${desktop_env[@]}" QT_QPA_PLATFORM=$platform WAYLAND_DEBUG=client \
        "$program" 2>"$log.client.log" &
    pids+=($!)
    local first="0 0 0 0"
    # Mutter draws with llvmpipe here, and may take half a minute for the first frame.
    local until=$((SECONDS + 90))
    while [ $SECONDS -lt $until ]; do
        sleep 0.5
        first=$(shot "$desktop-0-start")
        [ "${first##* }" != 0 ] && break
    done
    read -r x y w h <<<"$first"
    [ "$w" -gt 0 ] || { echo "$desktop: no window"; return 1; }
    # Qt draws its own title bar, in the face's colour, on weston and mutter; kwin and openbox
    # draw theirs above the face. Compositors may place a window partly off the screen: Qt's
    # title bar is dragged to the top left corner first, so that its buttons can be reached.
    local csd=0
    case $desktop in weston | mutter-*) csd=1 ;; esac
    if [ $csd = 1 ]; then
        # Slowly: the compositor takes the drag over only once Qt has asked it to.
        xdotool mousemove $((x + 100)) $((y + 14)) mousedown 1 sleep 0.5 mousemove 300 100 \
            sleep 0.3 mousemove 160 74 sleep 0.3 mouseup 1
        sleep 1
        read -r x y w h <<<"$(shot "$desktop-0-moved")"
    fi
    sleep 1
    local design
    design=$(window_size)
    echo "$desktop: the window is $design, its face seen at $x,$y"
    if [ $platform = wayland ]; then
        # Asked for at one size: its size is one the client gave as both minimum and maximum
        # (Qt gives the content's size too, which is the window's where the compositor draws
        # the frame).
        asked() {
            grep -o "xdg_toplevel[@#][0-9]*\\.set_$1_size([0-9]*, [0-9]*)" "$log.client.log" |
                sed 's/.*(\([0-9]*\), \([0-9]*\))/\1x\2/' | grep -qx "$design"
        }
        asked min && asked max ||
            { echo "$desktop: $design was not asked for as both minimum and maximum"; return 1; }
    else
        [ "$design" = 535x550 ] || { echo "$desktop: the window is not 535x550"; return 1; }
    fi

    local step=0 bad=0
    try() {
        local what=$1 before now seen
        shift
        before=$(wc -l <"$log.client.log")
        "$@" >/dev/null 2>&1 || true
        sleep 1.5
        step=$((step + 1))
        shot "$desktop-$step" >/dev/null
        if ! kill -0 "${pids[-1]}" 2>/dev/null; then
            echo "$desktop: after $what the program is gone"
            bad=1
            return
        fi
        now=$(window_size)
        # Sizes the window took up on the way, on Wayland.
        seen=$(tail -n +"$before" "$log.client.log" | geometries | grep -vx "$design" | sort -u |
            tr '\n' ' ' || true)
        if [ "$now" != "$design" ]; then
            echo "$desktop: after $what the window is $now, not $design"
            bad=1
        elif [ -n "$seen" ]; then
            echo "$desktop: $what made it ${seen% }, and it went back to $design at once"
        else
            echo "$desktop: $what left it $design"
        fi
    }
    # A title bar in the face's colour (Qt's, and kwin's in its default colours) lies inside the
    # face's box, openbox's above it. Where the bar has a maximise button, it is this far left
    # of the bar's end.
    local title=$((y - 12)) right=$((x + w)) maximise=
    # (Mutter's nested output is squeezed across; the offset with it.)
    if [ "$h" -gt 570 ]; then
        title=$((y + 14))
        [ "$desktop" = mutter-adwaita ] || maximise=$((40 * w / 541))
    elif [ "$desktop" = kwin ]; then
        maximise=40
    fi
    xdotool mousemove $((x + w / 2)) $((y + 60)) click 1
    try "a double-click on the title bar" \
        xdotool mousemove $((x + w / 2)) $title click --repeat 2 --delay 80 1
    [ -z "$maximise" ] ||
        try "a click on the maximise button" xdotool mousemove $((right - maximise)) $title click 1
    try "Super+Up" xdotool key super+Up
    try "Alt+F10" xdotool key alt+F10
    try "Meta+PgUp" xdotool key super+Prior
    try "a request to maximise" wmctrl -r Tesilka -b add,maximized_vert,maximized_horz
    # Slowly, as the title bar's drag. Qt's frame is in the face's colour, its corner just inside
    # the face's box; a compositor's frame lies outside it, its corner a few pixels further out.
    corner_drag() {
        local off
        for off in -2 1 4; do
            xdotool mousemove $((x + w + off)) $((y + h + off)) sleep 0.3 mousedown 1 sleep 0.5 \
                mousemove_relative 40 40 sleep 0.3 mousemove_relative 110 110 sleep 0.5 mouseup 1
            sleep 0.5
        done
    }
    local resizes
    resizes=$(grep -c 'xdg_toplevel[@#][0-9]*\.resize(' "$log.client.log" || true)
    try "a drag of the lower right corner" corner_drag
    # Where Qt draws the frame, the drag must have reached it: Qt hands it to the compositor.
    if [ $csd = 1 ] &&
        [ "$(grep -c 'xdg_toplevel[@#][0-9]*\.resize(' "$log.client.log" || true)" = "$resizes" ]; then
        echo "$desktop: the drag of the lower right corner did not reach Qt's frame"
        bad=1
    fi

    if [ $platform = wayland ]; then
        grep -o 'xdg_toplevel[@#][0-9]*\.set_m[a-z]*_size([0-9]*, [0-9]*)' "$log.client.log" |
            sort | uniq -c | sed "s/^/$desktop: asked /" || true
        grep -o 'xdg_toplevel[@#][0-9]*\.configure([0-9]*, [0-9]*' "$log.client.log" |
            sed 's/.*(//' | sort | uniq -c | sed "s/^/$desktop: offered /" || true
    fi
    stop
    rm -rf "$runtime"
    [ $bad -eq 0 ] || failures=$((failures + 1))
}

for desktop in "${desktops[@]}"; do
    check_desktop "$desktop" || failures=$((failures + 1))
done
echo "screenshots: $out/*.png"
[ $failures -eq 0 ] || { echo "$failures desktop(s) failed"; exit 1; }
echo "the window kept its size on ${desktops[*]}"
