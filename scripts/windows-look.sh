#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: pictures under Wine at a chosen scale and theme, which no tool takes.
# Pictures of the Windows program as its users see it, to look at: started from the unpacked
# zip under Wine on a virtual display, at 100 % and at 150 % scaling (Windows' 96 and 144 dots
# per inch), and with Windows' dark theme for apps. Each look has a Wine prefix of its own under
# BUILD_DIR, so the tests' prefix keeps its settings.
# Usage: scripts/windows-look.sh BUILD_DIR OUT_DIR   (writes OUT_DIR/windows-*.png)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
out=$(realpath -m "$2")
command -v import >/dev/null && command -v xwininfo >/dev/null ||
    "$here/install-deps.sh" imagemagick x11-utils
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unzip -q "$(ls "$build"/tesilka-*-win64.zip)" -d "$tmp"
exe=$(echo "$tmp"/tesilka-*-win64/tesilka.exe)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# NAME DPI APPS_USE_LIGHT_THEME
for look in "100 96 1" "150 144 1" "100-dark 96 0"; do
    read -r name dpi light <<<"$look"
    export WINEPREFIX=$build/wine-look-$name
    "$here/wine-run.sh" --prepare
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
    "$wine" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' \
        /v AppsUseLightTheme /t REG_DWORD /d "$light" /f >/dev/null
    "$wineserver" -w
    xvfb-run -a -s '-screen 0 1920x1080x24' bash -c '
        "$1" --own-dlls "$2" & pid=$!
        for _ in $(seq 60); do
            id=$(xwininfo -root -tree | awk "/\"Tesilka\"/ { print \$1; exit }")
            [ -n "$id" ] && break
            sleep 1
        done
        [ -n "$id" ] || { echo "no window came"; exit 1; }
        # Its first paint, and the fonts loaded.
        sleep 4
        import -window "$id" "$3"
        /usr/lib/wine/wineserver -k
        wait $pid || true' _ "$here/wine-run.sh" "$exe" "$out/windows-$name.png"
    echo "$out/windows-$name.png: $(identify -format '%wx%h' "$out/windows-$name.png")"
done
