# SPDX-License-Identifier: GPL-3.0-or-later
# Thin wrapper over CMake presets; every target installs what is missing first.
.PHONY: all deps build run test asan-test bench package check-dist check-icon check-reproducible \
	screenshot check-wayland check-orca test-debian sbuild autopkgtest check-arm64 \
	$(WINDOWS_TARGETS) clean

ARCH =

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

# The Debian packages from debian/, built and tested by dpkg-buildpackage on this system, into
# build/. With ARCH (arm64), the cross build is sbuild's, checks included: `make sbuild`.
ifeq ($(ARCH),)
package:
	@scripts/install-deps.sh --package
	scripts/build-deb.sh

# The desktop files validate, the package holds what it must, lintian finds nothing, and the
# icon's letters stay on their label at every size.
check-dist: package check-icon
	@scripts/install-deps.sh --package desktop-file-utils appstream lintian
	scripts/check-dist.sh build
else
package check-dist:
	$(MAKE) sbuild ARCH=$(ARCH)
endif

check-icon:
	@scripts/install-deps.sh librsvg2-bin
	scripts/check-icon.sh

# The .debs, byte for byte, tests left out. On this system, reprotest builds the source package
# twice, the second time varying all it can here; then the Windows zip and installer
# (scripts/check-reproducible.sh). With ARCH (arm64) or SUITE: two sbuild builds, at build
# paths of different lengths, in build/reproducible/SUITE-ARCH/{1,2}.
# Left out: user_group, whose `sudo -h localhost` Debian 12's sudo refuses.
REPRO_OUT = build/reproducible/$(SUITE)-$(HOST_ARCH)
REPRO_COMMA = ,
ifeq ($(ARCH)$(filter command line environment,$(origin SUITE)),)
check-reproducible:
	@scripts/install-deps.sh --package git reprotest disorderfs faketime locales-all \
		diffoscope-minimal
	scripts/build-deb.sh --source-only build/reproducible/src
	rm -rf build/reproducible/debs
	cd build/reproducible/src && DEB_BUILD_OPTIONS=nocheck reprotest --vary=-user_group \
		--store-dir=../debs tesilka_*.dsc -- null
	scripts/check-reproducible.sh
else
check-reproducible:
	@scripts/install-deps.sh sbuild mmdebstrap uidmap
	$(call tarball,$(SBUILD_ROOT))
	scripts/build-deb.sh --source-only $(REPRO_OUT)
	for n in 1 2; do p=/tmp/b; [ $$n = 1 ] || p=/tmp/second-build/at-a-longer-path; \
		mkdir $(REPRO_OUT)/$$n && (cd $(REPRO_OUT)/$$n && \
		DEB_BUILD_OPTIONS="nocheck parallel=$$(nproc)" $(CURDIR)/scripts/with-subids.sh \
		sbuild --chroot-mode=unshare --chroot=$(SBUILD_ROOT) --dist=$(SUITE) --nolog \
		$(if $(ARCH),--host=$(ARCH) --profiles=cross$(REPRO_COMMA)nocheck,--profiles=nocheck) \
		--build-path=$$p/tesilka --no-run-lintian --no-run-piuparts --no-run-autopkgtest \
		../tesilka_*.dsc) || exit 1; done
	cd $(REPRO_OUT) && status=0 && for f in $$(cd 1 && ls *.deb); do \
		if cmp 1/$$f 2/$$f; then echo "same: $$f $$(sha256sum <1/$$f | cut -c1-16)"; \
		else status=1; fi; done && exit $$status
endif

screenshot: build
	scripts/screenshot.sh build/debug/tesilka dist/screenshot.png

# Orca, the screen reader, on a virtual display of its own: the window driven by keyboard, and
# every control, character and press must be heard (scripts/check-orca.sh). IN_ROOT=trixie: in a
# minimal root of that Debian release instead (as root), built there in build/orca-trixie.
ORCA_PACKAGES = orca speech-dispatcher speech-dispatcher-espeak-ng libao4 xdotool openbox \
	dbus-daemon dbus-bin at-spi2-core
IN_ROOT =
ifeq ($(IN_ROOT),)
check-orca: build
	@scripts/install-deps.sh $(ORCA_PACKAGES)
	scripts/check-orca.sh build/debug/tesilka
else
check-orca:
	@scripts/install-deps.sh debootstrap
	scripts/debian-root.sh $(IN_ROOT) --bind . --cd . -- sh -c 'scripts/install-deps.sh \
		$(ORCA_PACKAGES) && cmake -S . -B build/orca-$(IN_ROOT) -DCMAKE_BUILD_TYPE=Debug \
		-DTESILKA_BUILD_TESTS=OFF -DTESILKA_BUILD_BENCH=OFF >/dev/null && \
		cmake --build build/orca-$(IN_ROOT) -j$$(nproc) --target tesilka && \
		scripts/check-orca.sh build/orca-$(IN_ROOT)/tesilka'
endif

# No title-bar button, double-click, key or corner drag makes the window larger, under weston,
# mutter (Qt's adwaita and bradient title bars) and kwin on Wayland and openbox on X11, each
# nested in a private Xvfb; with Qt 6.8, in a Debian 13 root (as root) unless this is Debian 13.
check-wayland:
	@scripts/install-deps.sh debootstrap
	scripts/debian-root.sh --or-here trixie --bind $(CURDIR) --cd $(CURDIR) -- sh -euc \
	'scripts/install-deps.sh && cmake -S . -B build/trixie -DCMAKE_BUILD_TYPE=Debug \
		-DTESILKA_BUILD_TESTS=OFF -DTESILKA_BUILD_BENCH=OFF && \
		cmake --build build/trixie -j$$(nproc) --target tesilka && \
		scripts/check-wayland.sh build/trixie/tesilka build/wayland'

# The README's path (apt-get install git make, a fresh clone, CI=true make test) in a fresh
# minimal root of another Debian release, as root. SUITE=forky: testing.
SUITE = trixie
test-debian:
	@scripts/install-deps.sh mmdebstrap
	scripts/test-debian.sh $(SUITE)

# The package as Debian builds it, for Debian $(SUITE): sbuild in unshare mode, in a minimal root
# that mmdebstrap makes once and keeps in the cache (sbuild updates it for each build), tests
# run; lintian; desktop files and contents checked; then `make autopkgtest` of it. Into
# build/$(SUITE)-ARCH/. ARCH=arm64: cross-built, the tests run under qemu-user.
CACHE = $(or $(TESILKA_CACHE),/var/cache/tesilka)
BUILD_ARCH := $(shell dpkg --print-architecture)
HOST_ARCH = $(or $(ARCH),$(BUILD_ARCH))
SBUILD_OUT = build/$(SUITE)-$(HOST_ARCH)
SBUILD_ROOT = $(CACHE)/tarballs/$(SUITE)-$(BUILD_ARCH)-buildd.tar.zst
# A foreign root needs no compiler: apt is all autopkgtest asks of it.
TEST_ROOT = $(CACHE)/tarballs/$(SUITE)-$(HOST_ARCH)-$(if $(filter $(BUILD_ARCH),$(HOST_ARCH)),buildd,apt).tar.zst
# One source is built for each release, so its changelog names none of them.
LINTIAN_SUPPRESS = distribution-and-changes-mismatch
ifneq ($(SUITE),bookworm)
# Lintian 2.117 and later validate the metainfo without the homepage relaxed; check-dist.sh has.
LINTIAN_SUPPRESS := $(LINTIAN_SUPPRESS),appstream-metadata-validation-failed
endif
LINTIAN_OPTS = --pedantic --display-info --fail-on=error,warning --suppress-tags=$(LINTIAN_SUPPRESS)
# A root: made when missing or a month old, by one build at a time, from SUITE-ARCH-VARIANT.
# With apt's own solver, which sbuild would copy in from this machine for a cross build: of
# another release, it may not run there.
tarball = mkdir -p $(dir $(1)) && flock $(1).lock sh -euc '[ -n "$$(find "$$1" -mtime -30 2>/dev/null)" ] || { \
	rm -f "$$1.new.tar.zst"; \
	mmdebstrap --variant=$$4 --arch=$$3 --include=apt-utils "$$2" "$$1.new.tar.zst"; \
	mv "$$1.new.tar.zst" "$$1"; }' sh $(1) $(subst -, ,$(basename $(basename $(notdir $(1)))))
sbuild:
	@scripts/install-deps.sh sbuild mmdebstrap uidmap desktop-file-utils appstream
	$(call tarball,$(SBUILD_ROOT))
	rm -rf $(SBUILD_OUT) && mkdir -p $(SBUILD_OUT)
	scripts/build-deb.sh --source-only $(SBUILD_OUT)
	@# sbuild has no option for it: lintian's findings fail the build.
	echo '$$lintian_require_success = 1; 1;' >$(SBUILD_OUT)/sbuild.conf
	cd $(SBUILD_OUT) && SBUILD_CONFIG=$(CURDIR)/$(SBUILD_OUT)/sbuild.conf DEB_BUILD_OPTIONS="parallel=$$(nproc)" \
		$(CURDIR)/scripts/with-subids.sh \
		sbuild --chroot-mode=unshare --chroot=$(SBUILD_ROOT) --dist=$(SUITE) --nolog \
		$(if $(ARCH),--host=$(ARCH) --profiles=cross) \
		--run-lintian --lintian-opts="$(LINTIAN_OPTS)" --no-run-piuparts --no-run-autopkgtest \
		tesilka_*.dsc
	scripts/check-dist.sh --no-lintian $(SBUILD_OUT) $(HOST_ARCH)
	$(MAKE) autopkgtest DEBS=$(SBUILD_OUT)

# autopkgtest (debian/tests) of the package in $(DEBS) (what `make package` left, unless told)
# in a fresh minimal root of Debian $(SUITE), of the package's architecture; ARCH=arm64: the
# root's programs run under qemu-user-static through binfmt_misc.
DEBS = build
TEST_SRC = build/autopkgtest/$(SUITE)-$(HOST_ARCH)
autopkgtest:
	@scripts/install-deps.sh mmdebstrap uidmap autopkgtest \
		$(if $(ARCH),qemu-user-static binfmt-support arch-test)
ifneq ($(ARCH),)
	@# qemu-user-static registers itself with binfmt_misc, which a container may not have mounted.
	[ -e /proc/sys/fs/binfmt_misc/status ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
	[ "$$(head -n1 /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null)" = enabled ] || \
		update-binfmts --enable qemu-aarch64
endif
	$(call tarball,$(TEST_ROOT))
	scripts/build-deb.sh --source-only $(TEST_SRC)
	rm -rf $(DEBS)/autopkgtest-$(SUITE)
	scripts/with-subids.sh autopkgtest --output-dir=$(DEBS)/autopkgtest-$(SUITE) \
		--setup-commands='apt-get update' \
		$(DEBS)/tesilka_*_$(HOST_ARCH).deb $(TEST_SRC)/tesilka/ -- \
		unshare --tarball=$(TEST_ROOT) --arch=$(HOST_ARCH) --release=$(SUITE)

check-arm64:
	$(MAKE) sbuild ARCH=arm64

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
