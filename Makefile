# SPDX-License-Identifier: GPL-3.0-or-later
# The project's commands; every target installs what is missing first. Recipes are plain lists
# of commands: where the release or architecture changes what a target does, its script decides.
.PHONY: all deps build run test asan-test bench package check-dist check-icon check-reproducible \
	screenshot check-wayland check-orca test-debian sbuild autopkgtest check-arm64 clean \
	windows-configure windows windows-install-test windows-test windows-check windows-bench

ARCH =

all: build

# A compiler launcher asked for (CMAKE_CXX_COMPILER_LAUNCHER=ccache) is installed too.
deps:
	@scripts/install-deps.sh $(notdir $(CMAKE_CXX_COMPILER_LAUNCHER))

build: deps
	cmake --preset debug
	cmake --build --preset debug -j$$(nproc)

# The program alone, none of the tests and benchmarks.
run: deps
	cmake --preset debug
	cmake --build --preset debug -j$$(nproc) --target tesilka
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display to show the window on: it needs a desktop session (DISPLAY or"; \
		echo "WAYLAND_DISPLAY set). Without one, a virtual display takes it: xvfb-run -a build/debug/tesilka"; \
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

# The Debian packages, built and tested by dpkg-buildpackage here, into build/. With ARCH
# (arm64): `make sbuild`'s cross build for Debian $(SUITE), checks included, into $(DEBS).
package:
	scripts/build-deb.sh $(if $(ARCH),--arch $(ARCH) --suite $(SUITE))

# The desktop files validate, the package holds what it must, lintian finds nothing, and the
# icon's letters stay on their label at every size.
check-dist: package check-icon
	scripts/check-dist.sh $(DEBS) $(ARCH)

check-icon:
	@scripts/install-deps.sh librsvg2-bin python3-pil
	scripts/check-icon.sh

# The .debs built twice are the same, byte for byte (reprotest), then the Windows files; with
# ARCH (arm64) or SUITE asked for, two sbuild builds in build/reproducible/SUITE-ARCH/{1,2}.
REPRO_ASKED = $(ARCH)$(filter command line environment,$(origin SUITE))
check-reproducible:
	scripts/check-reproducible.sh $(if $(REPRO_ASKED),$(SUITE) $(ARCH))

screenshot: build
	scripts/screenshot.sh build/debug/tesilka dist/screenshot.png

# Orca, the screen reader, must say every control, character and press as the window is driven
# by keyboard. IN_ROOT=trixie: in a fresh minimal root of that Debian release (as root).
IN_ROOT =
check-orca:
	scripts/check-orca.sh $(if $(IN_ROOT),--in-root $(IN_ROOT))

# No title-bar button, key or corner drag makes the window larger, under weston, mutter, kwin
# and openbox; with Qt 6.8, so on another release in a Debian 13 root (as root).
check-wayland:
	scripts/check-wayland.sh

# The README's commands, from its own code blocks, in fresh minimal roots of a Debian release:
# as a user without sudo, then as root (scripts/test-debian.sh). SUITE=forky: testing. With a
# compiler launcher (CI's ccache) root's compiles go through a cache of their own, kept here.
SUITE = trixie
# CI's ccache, whose folder each kind of build below gets a sibling of.
CCACHE_ASKED = $(and $(CMAKE_CXX_COMPILER_LAUNCHER),$(CCACHE_DIR))
README_CCACHE = $(if $(CCACHE_ASKED),$(CCACHE_DIR)-$(SUITE))
test-debian:
	@scripts/install-deps.sh mmdebstrap
	CI=true $(if $(README_CCACHE),CCACHE_DIR=$(README_CCACHE)) \
		scripts/test-debian.sh $(if $(README_CCACHE),--keep $(README_CCACHE)) $(SUITE)

# The package as Debian builds it for Debian $(SUITE), tests run, checked, then autopkgtest of it;
# into build/$(SUITE)-ARCH/. ARCH=arm64: cross-built, the tests run under qemu-user.
sbuild:
	scripts/sbuild.sh $(SUITE) $(ARCH)

# autopkgtest of the package in $(DEBS) (what `make package` left, unless told) in a fresh
# minimal root of Debian $(SUITE) and of the package's architecture.
DEBS = build$(if $(ARCH),/$(SUITE)-$(ARCH))
autopkgtest:
	scripts/sbuild.sh --autopkgtest $(DEBS) $(SUITE) $(ARCH)

check-arm64:
	$(MAKE) sbuild ARCH=arm64

# Windows, with Debian 13's MinGW-w64, Wine and Qt: the installer and zip tried under Wine, the
# tests under Wine, the start-up probe.
windows-configure windows windows-install-test windows-test windows-check windows-bench:
	scripts/windows.sh $(@:windows-%=%)

clean:
	rm -rf build
