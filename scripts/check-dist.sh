#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Validates the desktop entry and metainfo and checks the built package's contents.
# Usage: scripts/check-dist.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
desktop-file-validate dist/cz.tesilka.Tesilka.desktop
appstreamcli validate --no-net dist/cz.tesilka.Tesilka.metainfo.xml
deb=$(ls "$1"/tesilka_*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/tesilka ./usr/share/applications/cz.tesilka.Tesilka.desktop \
    ./usr/share/metainfo/cz.tesilka.Tesilka.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/cz.tesilka.Tesilka.svg ./usr/share/doc/Tesilka/LICENSE; do
    grep -qF " $f" <<<"$contents" || { echo "package lacks $f"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libc6 fonts-liberation fonts-wine qt6-translations-l10n; do
    grep -q "$d" <<<"$depends" || { echo "package does not depend on $d: $depends"; exit 1; }
done
echo "package $deb: contents and dependencies as expected"
echo "Depends: $depends"
