#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: Wine hands a program no QT_* variable and finds no DLL on the Linux PATH; CMake's
# emulator needs both.
# Runs a cross-built Windows program under Wine: CMake's emulator for the Windows build.
#   wine-run.sh <folder of Qt's DLLs> <program.exe> [arguments...]
#   wine-run.sh --own-dlls <program.exe> [arguments...]   a program whose folder holds its DLLs
#   wine-run.sh --prepare      only makes the prefix
#   wine-run.sh --session COMMAND...   runs COMMAND (ctest) in one Windows session: one virtual
#               display, and one Wine server, with its desktop and services, up until it ends
# The Wine prefix is the project's own (build/windows/wine, or $WINEPREFIX), made on first use.
# Wine hands a program no QT_* variable, so they reach it through a batch file. A program run
# outside a session gets a display and a server of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/../build/windows/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs: the tests need neither.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=/usr/lib/wine/wine64
# Wine's drive Z: is the whole Linux file system.
zpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }

if [ ! -e "$WINEPREFIX/.tesilka-ready" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -e "$WINEPREFIX/.tesilka-ready" ]; then
            # Headless: nothing here needs a display.
            DISPLAY='' WAYLAND_DISPLAY='' "$wine" wineboot --init >/dev/null 2>&1
            /usr/lib/wine/wineserver -w
            # Wine does not load its own fonts from where Debian puts them; and DirectWrite,
            # which Qt draws with, lists only the fonts registered as installed.
            cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
            fonts='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
            "$wine" reg add "$fonts" /v 'Tahoma (TrueType)' /d tahoma.ttf /f >/dev/null
            "$wine" reg add "$fonts" /v 'Tahoma Bold (TrueType)' /d tahomabd.ttf /f >/dev/null
            /usr/lib/wine/wineserver -w
            touch "$WINEPREFIX/.tesilka-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

[ "$1" = --prepare ] && exit 0
[ -n "${DISPLAY:-}" ] || exec xvfb-run -a -s '-screen 0 1024x768x24' "$0" "$@"
if [ "$1" = --session ]; then
    shift
    # Started afresh for each program, the server and its services cost seconds each time; and
    # the desktop stays on the display it first met, so a session keeps one display throughout.
    # The services and the desktop keep the output of the program that started them open, so a
    # program with no output starts them: a test's output then ends when the test does.
    /usr/lib/wine/wineserver -p
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    status=0
    "$@" || status=$?
    /usr/lib/wine/wineserver -k
    exit $status
fi
if [ "$1" = --own-dlls ]; then
    shift
    unset WINEPATH
else
    qt_bin=$1
    shift
    # MinGW's run-time DLLs and Qt's, found the way Windows finds them: on the PATH.
    runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
    pthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
    export WINEPATH="$(zpath "$qt_bin");$(zpath "$runtime");$(zpath "$pthread")"
fi

batch=$(mktemp --suffix=.bat)
trap 'rm -f "$batch"' EXIT
{
    echo '@echo off'
    # The offscreen platform reads fonts from this folder only.
    echo 'set "QT_QPA_FONTDIR=C:\windows\Fonts"'
    # QtTest writes to the debugger, not the console, unless told.
    echo 'set "QT_FORCE_STDERR_LOGGING=1"'
    while IFS='=' read -r name value; do
        echo "set \"$name=${value//%/%%}\""
    done < <(env | grep '^QT_' || true)
    program=$1
    line=$(printf '"%s" ' "$(zpath "$1")")
    shift
    for a in "$@"; do line+=$(printf '"%s" ' "${a//%/%%}"); done
    echo "$line"
    echo 'exit /b %ERRORLEVEL%'
} >"$batch"
status=0
"$wine" cmd /c "$(zpath "$batch")" || status=$?
# Now and then Wine's cmd does not find a program that is there ("Can't recognize": 9009, which
# reaches us as 9009 mod 256), and the program never runs: once more, then.
if [ $status -eq $((9009 % 256)) ] && [ -e "$program" ]; then
    status=0
    "$wine" cmd /c "$(zpath "$batch")" || status=$?
fi
exit $status
