#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: Debian ships no Qt for Windows; this cross-builds Debian 13's own qt6-base source.
# Builds Qt for Windows (MinGW-w64) from Debian 13's qt6-base source, with Debian 13's MinGW-w64
# and Debian 13's Qt as the host tools, once per machine, into a cache outside the clone. The
# cache is reused while the configuration below is unchanged. Runs on Debian 13; elsewhere
# `make windows` runs it in a Debian 13 root (see the Makefile).
# Prints nothing but the Qt prefix on stdout when done; the build's log goes to stderr.
# An optional prebuilt cache (TESILKA_QT_SEED, below) is unpacked instead of building when it
# matches; `--seed` does only that, on any system.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

qt_version=6.8.2
if [ -z "${TESILKA_CACHE:-}" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        TESILKA_CACHE=/var/cache/tesilka
    else
        TESILKA_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/tesilka
    fi
fi
prefix=$TESILKA_CACHE/qt6-mingw-$qt_version
work=$TESILKA_CACHE/qt6-mingw-$qt_version.work

configure_args=(
    -prefix "$prefix"
    -release -shared
    -xplatform win32-g++
    -qt-host-path /usr
    -nomake examples -nomake tests
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion
    -no-opengl -no-feature-vulkan -no-dbus -no-icu -no-zstd
    -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-concurrent
    -no-feature-xml
    # The source package leaves out 3rdparty/wintab, which tablet events need.
    -no-feature-tabletevent
)
cmake_args=(
    -G Ninja
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
)
# What the prefix is built from; of a prefix at another place, for a seed made there.
stamp_at() {
    {
        echo "$qt_version"
        # Every clone has its own path to the toolchain file: its contents count, not its place.
        printf '%s\n' "${configure_args[@]}" "${cmake_args[@]}" | sed "s|$root|<clone>|g; s|$prefix|$1|g"
        cat cmake/mingw-w64.cmake
        cat patches/qt6-base/*.patch 2>/dev/null || true
    } | sha256sum | cut -d' ' -f1
}
stamp=$(stamp_at "$prefix")

# TESILKA_QT_SEED: a folder with a prebuilt prefix (qt6-mingw-VERSION.tar.xz, made by this
# script with the default cache, its .stamp and SHA256SUMS) that stands in for the build when it
# is what this script would build there. Qt's CMake files find the prefix from their own place,
# so it serves from any cache folder.
seed_dir=${TESILKA_QT_SEED:-}
seed() {
    local archive=$seed_dir/qt6-mingw-$qt_version.tar.xz tmp
    [ -n "$seed_dir" ] && [ -r "$archive" ] && [ "$(cat "$seed_dir/qt6-mingw-$qt_version.stamp" 2>/dev/null)" = \
        "$(stamp_at /var/cache/tesilka/qt6-mingw-$qt_version)" ] ||
        return 0
    (cd "$seed_dir" && sha256sum --quiet -c SHA256SUMS) ||
        { echo "$archive does not match its SHA256SUMS; building Qt instead" >&2; return 0; }
    tmp=$(mktemp -d "$TESILKA_CACHE/.qt-seed.XXXXXX")
    tar -xJf "$archive" -C "$tmp"
    if [ "$(cat "$tmp/qt6-mingw-$qt_version/.tesilka-stamp" 2>/dev/null)" = \
        "$(cat "$seed_dir/qt6-mingw-$qt_version.stamp")" ]; then
        echo "$stamp" >"$tmp/qt6-mingw-$qt_version/.tesilka-stamp"
        rm -rf "$prefix"
        mv "$tmp/qt6-mingw-$qt_version" "$prefix"
        echo "Qt $qt_version for Windows unpacked from $archive into $prefix" >&2
    fi
    rm -rf "$tmp"
}

if [ "$(cat "$prefix/.tesilka-stamp" 2>/dev/null)" = "$stamp" ]; then
    [ "${1:-}" = --seed ] || echo "$prefix"
    exit 0
fi

mkdir -p "$TESILKA_CACHE"
exec 9>"$TESILKA_CACHE/.qt-build.lock"
flock 9
[ "$(cat "$prefix/.tesilka-stamp" 2>/dev/null)" = "$stamp" ] || seed
# --seed: only the unpacking, for a caller outside the Debian 13 root that builds.
[ "${1:-}" != --seed ] || exit 0

exec 3>&1 1>&2
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ "$codename" != trixie ]; then
    echo "Qt $qt_version for Windows is built on Debian 13 (trixie), with its Qt as the host tools;"
    echo "this is ${codename:-an unknown system}. \`make windows\` builds it in a Debian 13 root."
    exit 1
fi
scripts/install-deps.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools \
    ninja-build dpkg-dev xz-utils
host_qt=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")/\1/p' \
    /usr/lib/x86_64-linux-gnu/cmake/Qt6/Qt6ConfigVersionImpl.cmake 2>/dev/null || true)
[ "$host_qt" = "$qt_version" ] ||
    { echo "The host tools must be Qt $qt_version; Debian's qt6-base-dev is ${host_qt:-missing}" >&2; exit 1; }

# Someone else may have built or unpacked it while we waited.
if [ "$(cat "$prefix/.tesilka-stamp" 2>/dev/null)" = "$stamp" ]; then
    echo "$prefix" >&3
    exit 0
fi

# The source comes through an apt configuration of the build's own: deb-src twins of this
# release's Debian entries, with lists and downloads under the work folder. The machine's apt
# sources stay as they are, and no root is needed.
apt_dir=$work/apt
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    # Stanzas of type deb for this release, as deb-src.
    awk -v RS= -v rel="$codename" '
        {
            n = split($0, line, "\n"); deb = 0; ours = 0
            for (i = 1; i <= n; i++) {
                if (line[i] ~ /^Types:/ && (" " substr(line[i], 7) " ") ~ /[ \t]deb[ \t]/) deb = i
                if (line[i] ~ /^Suites:/ && (" " substr(line[i], 8) " ") ~ ("[ \t]" rel "[- \t]")) ours = 1
            }
            if (deb && ours) {
                line[deb] = "Types: deb-src"
                for (i = 1; i <= n; i++) print line[i]
                print ""
            }
        }
    ' "$f"
done >"$apt_dir/sources.list.d/deb-src.sources"
if [ -e /etc/apt/sources.list ]; then
    sed -nE "s/^deb([[:space:]].*[[:space:]]$codename([-[:space:]]|$))/deb-src\1/p" \
        /etc/apt/sources.list >"$apt_dir/sources.list.d/deb-src.list"
fi
if [ ! -s "$apt_dir/sources.list.d/deb-src.sources" ] && [ ! -s "$apt_dir/sources.list.d/deb-src.list" ]; then
    echo "No Debian $codename entry in the apt sources to derive a deb-src entry from" >&2
    exit 1
fi
apt_opts=(
    -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
    -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)"
)

mkdir -p "$work/src"
cd "$work/src"
if [ ! -d "qt6-base-$qt_version+dfsg" ]; then
    if ! ls qt6-base_"$qt_version"+dfsg-*.dsc >/dev/null 2>&1; then
        apt-get "${apt_opts[@]}" update
        apt-get "${apt_opts[@]}" source --download-only qt6-base
    fi
    ls qt6-base_"$qt_version"+dfsg-*.dsc >/dev/null ||
        { echo "Debian's qt6-base is not $qt_version: $(ls qt6-base_*.dsc)" >&2; exit 1; }
    dpkg-source -x qt6-base_"$qt_version"+dfsg-*.dsc "qt6-base-$qt_version+dfsg"
    for p in "$root"/patches/qt6-base/*.patch; do
        [ -e "$p" ] || continue
        patch -d "qt6-base-$qt_version+dfsg" -p1 <"$p"
    done
fi
source_dir=$work/src/qt6-base-$qt_version+dfsg
rm -rf "$apt_dir"

rm -rf "$work/build" "$prefix"
mkdir -p "$work/build"
cd "$work/build"
start=$(date +%s)
"$source_dir/configure" "${configure_args[@]}" -- "${cmake_args[@]}"
cmake --build . --parallel "$(nproc)"
cmake --install .
basename "$(ls "$work"/src/qt6-base_*.dsc)" .dsc >"$prefix/.tesilka-source"
echo "$stamp" >"$prefix/.tesilka-stamp"
echo "Qt $qt_version for Windows built in $(( ($(date +%s) - start) / 60 )) minutes into $prefix"
cd /
rm -rf "$work/build"
echo "$prefix" >&3
