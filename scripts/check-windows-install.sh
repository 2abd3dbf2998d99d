#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: no Debian tool drives an NSIS installer and the installed program under Wine.
# Under Wine, in the project's prefix: the installer, silently and for the current user only,
# puts Tesilka into the user's own programs folder with its Start-menu entry and its uninstaller
# registered under HKCU, writing nothing for all users (no Program Files, no HKLM: what needs an
# administrator); the installed program starts from there, with its own DLLs only, and saves a
# text through Windows' own save dialog; and the registered quiet uninstaller removes all of it.
# Usage: scripts/check-windows-install.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
setup=$(realpath "$(ls "$1"/tesilka-*-win64-setup.exe)")
"$here/wine-run.sh" --prepare
export WINEPREFIX=${WINEPREFIX:-$here/../build/windows/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Tesilka'
drive=$WINEPREFIX/drive_c
user_dir=$drive/users/$(id -un)
target=$user_dir/AppData/Local/Programs/Tesilka
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tesilka.lnk"
# What an earlier, failed run may have left.
clean() {
    "$wineserver" -k 2>/dev/null || true
    "$wine" reg delete "HKCU\\$key" /f >/dev/null 2>&1 || true
    rm -rf "$target" "$shortcut"
}
fail() { echo "per-user install: $*"; clean; exit 1; }
reg_value() { # HIVE NAME: the value, or nothing
    "$wine" reg query "$1\\$key" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

manifest=$(strings "$setup" | grep -o 'requestedExecutionLevel level="[a-zA-Z]*"' || true)
[ "$manifest" = 'requestedExecutionLevel level="highestAvailable"' ] ||
    fail "the installer does not run without elevation for a standard user: $manifest"
clean

"$wine" "$setup" /S /CurrentUser
"$wineserver" -w
for f in tesilka.exe Uninstall.exe qt.conf Qt6Widgets.dll plugins/platforms/qwindows.dll \
    translations/qtbase_cs.qm; do
    [ -e "$target/$f" ] || fail "$f is not in $target"
done
[ -e "$shortcut" ] || fail "no Start-menu entry at $shortcut"
[ ! -e "$drive/Program Files/Tesilka" ] || fail "it wrote into Program Files"
[ -z "$(reg_value HKLM DisplayName)" ] || fail "it registered itself under HKLM"
uninstall=$(reg_value HKCU QuietUninstallString)
[ -n "$uninstall" ] || fail "no uninstaller registered under HKCU"
echo "installed for the current user into ${target#"$drive/"}, uninstaller: $uninstall"
# The queries above ran Wine without a display; a window made while that session lingers has
# nowhere to go.
"$wineserver" -w

# The installed program starts, finding its DLLs in its own folder, and opens its window; then
# a text is saved through Windows' own save dialog: "Vše", "Generovat" and "Uložit" clicked
# where the window has them, a name typed into the dialog, Enter. Wine makes windows only on a
# display: a virtual one.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
saved=$user_dir/morse-install-check.txt
rm -f "$saved"
status=0
# shellcheck disable=SC2016 # expanded by the inner shell
xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
    "$1" --own-dlls "$2" >"$4" 2>&1 &
    for _ in $(seq 90); do
        id=$(xwininfo -root -tree | awk "/\"Tesilka\": \(\"tesilka.exe\"/ { print \$1; exit }")
        [ -n "$id" ] && break
        sleep 1
    done
    [ -n "$id" ] || exit 3
    sleep 3
    read -r x y < <(xwininfo -id "$id" | awk "/Absolute upper-left [XY]/ { printf \"%s \", \$4 }")
    click() { xdotool mousemove $((x + $1)) $((y + $2)) click 1; sleep "$3"; }
    . "$5"
    click "${place_all[@]}" 1
    click "${place_generate[@]}" 1
    click "${place_save[@]}" 5
    xdotool key ctrl+a
    xdotool type --delay 20 "$3"
    xdotool key Return
    sleep 3' _ "$here/wine-run.sh" "$target/tesilka.exe" \
    'C:\users\'"$(id -un)"'\morse-install-check.txt' "$log" "$here/window-places.sh" || status=$?
[ $status -ne 3 ] || { cat "$log"; fail "the installed program did not start and open its window"; }
echo "the installed program started and opened its window"
"$wineserver" -k 2>/dev/null || true
[ -s "$saved" ] || fail "no text was saved through the save dialog"
grep -Eq '^([A-Z0-9/=?+]{5} )+$' "$saved" ||
    fail "the saved text is not groups of five: $(head -c 80 "$saved")"
echo "a text of $(wc -c <"$saved") bytes saved through Windows' own save dialog"
rm -f "$saved"

# As Settings > Apps runs it: the quoted program, then its switches.
exe=${uninstall#\"}
exe=${exe%%\"*}
read -ra switches <<<"${uninstall#\"*\"}"
"$wine" "$exe" "${switches[@]}"
"$wineserver" -w
[ ! -e "$target" ] || fail "the uninstaller left $target: $(cd "$target" && find . | head)"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu entry"
[ -z "$(reg_value HKCU DisplayName)" ] || fail "the uninstaller left its HKCU entry"
echo "per-user install, start and uninstall under Wine: as expected"
