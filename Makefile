# SPDX-License-Identifier: GPL-3.0-or-later
# Thin wrapper over CMake presets; every target installs what is missing first.
.PHONY: all deps build run test asan-test bench package check-dist check-reproducible screenshot \
	test-debian check-arm64 $(WINDOWS_TARGETS) clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset debug
	cmake --build --preset debug -j$$(nproc)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display to show the window on. Without a desktop, run it under a virtual one:"; \
		echo "    xvfb-run -a build/debug/tesilka"; \
		exit 1; \
	fi
	build/debug/tesilka

test: build
	ctest --preset debug

asan-test: deps
	cmake --preset asan
	cmake --build --preset asan -j$$(nproc)
	ctest --preset asan

bench: deps
	scripts/install-deps.sh valgrind
	cmake --preset release
	cmake --build --preset release -j$$(nproc) --target core_bench
	bench/ratio.sh build/release/bench/core_bench BM_GenerateText BM_FloorDraws
	cmake --build --preset release -j$$(nproc) --target window_bench
	QT_QPA_PLATFORM=offscreen bench/ratio.sh build/release/bench/window_bench BM_GeneratePress BM_SetTextFloor
	cmake --build --preset release -j$$(nproc) --target startup_probe
	bench/startup-instructions.sh build/release/bench/startup_probe
	xvfb-run -a env QT_QPA_PLATFORM=xcb bench/startup-wall.sh 15 build/release/bench/startup_probe

# The Debian packages from debian/, built and tested by dpkg-buildpackage, into build/.
# ARCH=arm64: cross-built for Debian $(SUITE), on that release itself or else in a minimal root of
# it (as root), the tests run under qemu-user; checked by that release's lintian.
ARCH =
ifneq ($(ARCH),)
ON_SUITE = scripts/debian-root.sh --or-here $(SUITE) --bind . --cd . --
endif
package:
	@$(if $(ARCH),,scripts/install-deps.sh --package)
	scripts/build-deb.sh $(if $(ARCH),--arch $(ARCH) --suite $(SUITE))

# The desktop files validate, the package holds what it must, and lintian finds nothing.
check-dist: package
	@$(ON_SUITE) scripts/install-deps.sh --package $(if $(ARCH),--arch $(ARCH)) \
		desktop-file-utils appstream lintian
	$(ON_SUITE) scripts/check-dist.sh build $(ARCH)

# Two clean clones of the last commit, at different paths, build the same .debs, Windows zip
# and installer, byte for byte. ARCH=arm64: the cross-built .debs only.
check-reproducible:
	@scripts/install-deps.sh --package git
	scripts/check-reproducible.sh $(if $(ARCH),deb $(ARCH))

screenshot: build
	scripts/screenshot.sh build/debug/tesilka dist/screenshot.png

# The README's path (apt-get install git make, a fresh clone, CI=true make test) in a fresh
# minimal root of another Debian release, as root. SUITE=forky: testing.
SUITE = trixie
test-debian:
	@scripts/install-deps.sh mmdebstrap
	scripts/test-debian.sh $(SUITE)

# The arm64 package checked, then installed in a minimal arm64 root of Debian $(SUITE) under
# qemu-user-static, started on a virtual display and a text saved with it; as root.
check-arm64:
	$(MAKE) check-dist ARCH=arm64
	scripts/check-arm64.sh build $(SUITE)

# Windows: built with Debian 13's MinGW-w64, Wine and Qt (its host tools), against Qt for
# Windows built once per machine (scripts/build-qt-windows.sh) into a cache outside the clone.
# On another system each of these runs in a Debian 13 root (scripts/debian-root.sh, as root),
# which sees this clone and the cache at their own paths.
WINDOWS_DEPS = g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools \
	ninja-build wine64 nsis zip unzip icoutils xdotool x11-utils
WINDOWS_TARGETS = windows-configure windows windows-install-test windows-test windows-bench

ifneq ($(shell . /etc/os-release && echo "$$VERSION_CODENAME"),trixie)
# A new root has no make and no git: the build's own packages, make among them, go in first,
# and the files' date comes from the clone's last commit here.
$(WINDOWS_TARGETS):
	@scripts/install-deps.sh debootstrap
	scripts/build-qt-windows.sh --seed
	cache=$${TESILKA_CACHE:-/var/cache/tesilka} && mkdir -p "$$cache" && \
		epoch=$${SOURCE_DATE_EPOCH:-$$(git log -1 --format=%ct 2>/dev/null || true)} && \
		env $${epoch:+SOURCE_DATE_EPOCH=$$epoch} \
		scripts/debian-root.sh trixie --bind $(CURDIR) --bind "$$cache" --cd $(CURDIR) -- \
		sh -euc 'scripts/install-deps.sh && exec "$$@"' sh $(MAKE) --no-print-directory $@
else
windows-configure: deps
	scripts/install-deps.sh $(WINDOWS_DEPS)
	qt=$$(scripts/build-qt-windows.sh) && cmake --preset windows -DTESILKA_QT_WINDOWS="$$qt"

# The installer and the zip, in build/windows/ with their SHA256SUMS; the zip checked.
windows: windows-configure
	cmake --build --preset windows -j$$(nproc) --target tesilka
	cd build/windows && cpack -C Release
	cd build/windows && sha256sum tesilka-*-win64-setup.exe tesilka-*-win64.zip >SHA256SUMS
	scripts/check-windows.sh build/windows
	@ls -l build/windows/tesilka-*-win64-setup.exe build/windows/tesilka-*-win64.zip

# Under Wine, without elevation: the installer, silently for the current user; the installed
# program started; the registered uninstaller run.
windows-install-test: windows
	scripts/check-windows-install.sh build/windows

# The tests, cross-built and run under Wine.
windows-test: windows-configure
	cmake --build --preset windows -j$$(nproc)
	scripts/wine-run.sh --prepare
	ctest --preset windows

# The start-up probe and its floor under Wine, on a virtual display.
windows-bench: windows-configure
	qt=$$(scripts/build-qt-windows.sh) && \
	cmake --preset windows -B build/windows-bench -DTESILKA_QT_WINDOWS="$$qt" \
		-DTESILKA_BUILD_BENCH=ON -DTESILKA_BUILD_TESTS=OFF && \
	cmake --build build/windows-bench -j$$(nproc) --target startup_probe && \
	scripts/wine-run.sh --prepare && \
	xvfb-run -a bench/startup-wall.sh 15 scripts/wine-run.sh "$$qt/bin" \
		build/windows-bench/startup_probe.exe
endif

clean:
	rm -rf build
