#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: no Debian tool checks a Windows zip's imports, strip and version.
# Checks the Windows zip: what it must carry, that its Qt DLLs are of the Qt built against, that
# every DLL imported is in it or is Windows' own, that nothing is left unstripped, and that the
# exe is a window program with its icon.
# Usage: scripts/check-windows.sh BUILD_DIR
set -euo pipefail
build=$1
zip=$(ls "$build"/tesilka-*-win64.zip)
ls "$build"/tesilka-*-win64-setup.exe >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unzip -q "$zip" -d "$tmp"
root=$(echo "$tmp"/tesilka-*-win64)
objdump=x86_64-w64-mingw32-objdump

for f in tesilka.exe qt.conf LICENSE.txt LGPL-3.txt Qt-LICENSE.txt translations/qtbase_cs.qm \
    plugins/platforms/qwindows.dll plugins/styles/qmodernwindowsstyle.dll \
    Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    [ -e "$root/$f" ] || { echo "the zip lacks $f"; exit 1; }
done

# Windows' own DLLs are not shipped; anything else imported must be in the folder.
status=0
while IFS= read -r -d '' pe; do
    for dll in $($objdump -p "$pe" | sed -n 's/^\s*DLL Name: //p'); do
        [ -e "$root/$dll" ] && continue
        case "${dll,,}" in
        qt6* | lib* | zlib* | *freetype* | *harfbuzz* | *pcre* | *png* | *jpeg*)
            echo "$(basename "$pe") imports $dll, which the zip lacks"
            status=1
            ;;
        esac
    done
    # Whole outputs, not pipes into grep -q: its early exit would fail the pipeline.
    sections=$($objdump -h "$pe")
    if grep -q '\.debug_' <<<"$sections"; then
        echo "$(basename "$pe") is not stripped"
        status=1
    fi
done < <(find "$root" -iname '*.exe' -print0 -o -iname '*.dll' -print0)
[ $status -eq 0 ] || exit 1
for extra in Qt6Test.dll; do
    [ ! -e "$root/$extra" ] || { echo "the zip carries $extra, which nothing imports"; exit 1; }
done

# The Qt DLLs are those of the Qt the program was built against.
qt_dir=$(sed -n 's/^Qt6_DIR:PATH=//p' "$build/CMakeCache.txt")
qt_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")/\1/p' "$qt_dir/Qt6ConfigVersionImpl.cmake")
for dll in Qt6Core Qt6Gui Qt6Widgets; do
    version=$(strings -el "$root/$dll.dll" | grep -A1 -x FileVersion | tail -n1)
    [ "$version" = "$qt_version.0" ] ||
        { echo "$dll.dll is ${version:-of no version}, not Qt $qt_version"; exit 1; }
done

headers=$($objdump -p "$root/tesilka.exe")
grep -q '^Subsystem.*(Windows GUI)' <<<"$headers" ||
    { echo "tesilka.exe is not a window program"; exit 1; }
icons=$(wrestool -l --type=group_icon "$root/tesilka.exe")
[ -n "$icons" ] ||
    { echo "tesilka.exe has no icon"; exit 1; }
echo "$(basename "$zip"): $(find "$root" -type f | wc -l) files, Qt $qt_version, every import found," \
    "stripped, a window program with its icon"
