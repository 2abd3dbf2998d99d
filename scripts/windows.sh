#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: the Windows build needs Debian 13's MinGW-w64, Wine and Qt; on another release
# it runs in a fresh Debian 13 root (scripts/test-debian.sh, as root) on this clone's files, Qt
# for Windows (scripts/build-qt-windows.sh) and the compiler's cache copied in and back.
# Usage: scripts/windows.sh STEP
#   configure     build/windows configured
#   windows       the installer and the zip, in build/windows/ with their SHA256SUMS, checked
#   install-test  under Wine, without elevation: installed silently for the current user,
#                 started, uninstalled
#   test          the tests under Wine, in one Windows session, side by side
#   check         install-test and test, in one root
#   bench         the start-up probe and its floor under Wine, on a virtual display
set -euo pipefail
cd "$(dirname "$0")/.."
step=${1:?usage: scripts/windows.sh configure|windows|install-test|test|check|bench}

if [ "$(. /etc/os-release && echo "$VERSION_CODENAME")" != trixie ]; then
    scripts/install-deps.sh mmdebstrap
    scripts/build-qt-windows.sh --seed
    cache=${TESILKA_CACHE:-/var/cache/tesilka}
    launcher=()
    if [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
        launcher=(CMAKE_CXX_COMPILER_LAUNCHER="$CMAKE_CXX_COMPILER_LAUNCHER"
            CCACHE_DIR="${CCACHE_DIR:-}-windows"
            ${CCACHE_BASEDIR:+CCACHE_BASEDIR="$CCACHE_BASEDIR"})
    fi
    # The files' date comes from the clone's last commit here: the root's copy has no history.
    epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || true)}
    exec env ${epoch:+SOURCE_DATE_EPOCH=$epoch} scripts/test-debian.sh --tree \
        --keep "$cache/qt6-mingw-6.8.2" ${CCACHE_DIR:+--keep "$CCACHE_DIR-windows"} \
        --out build/windows trixie env "${launcher[@]}" scripts/windows.sh "$step"
fi

configure() {
    scripts/install-deps.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
        mingw-w64-tools ninja-build wine64 nsis zip unzip icoutils xdotool x11-utils \
        ${CMAKE_CXX_COMPILER_LAUNCHER:+"$CMAKE_CXX_COMPILER_LAUNCHER"}
    qt=$(scripts/build-qt-windows.sh)
    cmake --preset windows -DTESILKA_QT_WINDOWS="$qt"
}
windows() {
    cmake --build --preset windows -j"$(nproc)" --target tesilka
    (cd build/windows && cpack -C Release)
    (cd build/windows && sha256sum tesilka-*-win64-setup.exe tesilka-*-win64.zip >SHA256SUMS)
    scripts/check-windows.sh build/windows
    ls -l build/windows/tesilka-*-win64-setup.exe build/windows/tesilka-*-win64.zip
}
install_test() { scripts/check-windows-install.sh build/windows; }
tests() {
    cmake --build --preset windows -j"$(nproc)"
    scripts/wine-run.sh --prepare
    scripts/wine-run.sh --session ctest --preset windows --parallel "$(nproc)"
}
bench() {
    cmake --preset windows -B build/windows-bench -DTESILKA_QT_WINDOWS="$qt" \
        -DTESILKA_BUILD_BENCH=ON -DTESILKA_BUILD_TESTS=OFF
    cmake --build build/windows-bench -j"$(nproc)" --target startup_probe
    scripts/wine-run.sh --prepare
    xvfb-run -a bench/startup-wall.sh 15 scripts/wine-run.sh "$qt/bin" \
        build/windows-bench/startup_probe.exe
}

set -x
configure
case $step in
configure) ;;
windows) windows ;;
install-test) windows; install_test ;;
test) tests ;;
check) windows; install_test; tests ;;
bench) bench ;;
*) echo "unknown step $step" >&2; exit 2 ;;
esac
