#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Why a script: lintian checks neither the metainfo with the relaxation the project needs nor
# the files the package must carry.
# Validates the desktop entry and metainfo, checks the built package's contents and fields and
# its program's hardening (hardening-check), and runs lintian on what `make package` built: no
# error and no warning may be left.
# Usage: scripts/check-dist.sh [--no-lintian] BUILD_DIR [ARCH]
#   ARCH           the package's; this machine's when not told
#   --no-lintian   for what sbuild built: its lintian, of the package's own release, has run.
#                  Implied for another architecture, which only sbuild builds here.
set -euo pipefail
cd "$(dirname "$0")/.."
lintian=(lintian)
if [ "${1:-}" = --no-lintian ]; then lintian=(); shift; fi
arch=${2:-$(dpkg --print-architecture)}
[ "$arch" = "$(dpkg --print-architecture)" ] || lintian=()
scripts/install-deps.sh desktop-file-utils appstream devscripts "${lintian[@]}"
desktop-file-validate dist/cz.tesilka.Tesilka.desktop
# The project has no web page, only a mail address, so the metainfo names no homepage: from
# AppStream 1.0 on, which warns of that, that one warning is taken as information.
appstream_opts=(--no-net --pedantic)
if dpkg --compare-versions "$(appstreamcli --version | sed -n 's/^AppStream version: //p')" ge 1.0
then
    appstream_opts+=(--override=url-homepage-missing=info)
fi
appstreamcli validate "${appstream_opts[@]}" dist/cz.tesilka.Tesilka.metainfo.xml
deb=$(ls "$1"/tesilka_*_"$arch".deb)
ls "$1"/tesilka-dbgsym_*_"$arch".deb >/dev/null
changes=$(ls "$1"/tesilka_*_"$arch".changes)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/tesilka ./usr/share/applications/cz.tesilka.Tesilka.desktop \
    ./usr/share/metainfo/cz.tesilka.Tesilka.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/cz.tesilka.Tesilka.svg \
    ./usr/share/man/man1/tesilka.1.gz \
    ./usr/share/doc/tesilka/copyright ./usr/share/doc/tesilka/changelog.gz; do
    grep -qF " $f" <<<"$contents" || { echo "package lacks $f"; exit 1; }
done
if grep -q -e '/share/doc/Tesilka' -e '/doc/tesilka/LICENSE' <<<"$contents"; then
    echo "package carries a doc folder or licence file it must not"; exit 1
fi
depends=$(dpkg-deb -f "$deb" Depends)
# Wine's Tahoma where Debian has it, a proportional sans-serif otherwise (testing has no Wine at
# times). Open Sans, as nothing else the program needs pulls it in: apt takes a group as met by
# any member already on its way, and DejaVu (which fontconfig brings) would always win.
for d in libqt6widgets6 libc6 fonts-liberation 'fonts-wine | fonts-open-sans'; do
    grep -qF "$d" <<<"$depends" || { echo "package does not depend on $d: $depends"; exit 1; }
done
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -q qt6-translations-l10n <<<"$recommends" ||
    { echo "package does not recommend qt6-translations-l10n: $recommends"; exit 1; }

# Debian's build flags reached the program; RPATH and stripping are lintian's. Fortify's test
# fails on calls the compiler has proved safe and left unprotected, and the control-flow one
# asks for protection that Debian 12's and 13's flags do not give here.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
hardening-check --nofortify --nocfprotection "$tmp/usr/bin/tesilka"
# The installed tree as software centres read it: the metainfo with the desktop entry and icon.
appstreamcli validate-tree "${appstream_opts[@]}" "$tmp"

echo "package $deb: contents, dependencies and build flags as expected"
echo "Depends: $depends"
echo "Recommends: $recommends"

[ ${#lintian[@]} -gt 0 ] || exit 0
# Every tag shown; errors and warnings fail. Lintian 2.117 and later validate the tree without the
# homepage relaxed, as validate-tree above has: an override in debian/ cannot say so, as Debian
# 12's lintian calls an override of a tag it does not know an error.
suppress=()
if lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1; then
    suppress=(--suppress-tags appstream-metadata-validation-failed)
fi
lintian --pedantic --display-info --fail-on=error,warning "${suppress[@]}" "$changes"
echo "lintian: no error or warning in $changes"
