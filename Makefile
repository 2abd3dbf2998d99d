# SPDX-License-Identifier: GPL-3.0-or-later
# Thin wrapper over CMake presets; every target installs what is missing first.
.PHONY: all deps build run test asan-test bench package check-dist check-icon check-reproducible \
	screenshot check-wayland check-orca test-debian sbuild autopkgtest check-arm64 \
	$(WINDOWS_TARGETS) clean

ARCH =
CODENAME := $(shell . /etc/os-release && echo "$$VERSION_CODENAME")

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
	@$(subids)
	$(call tarball,$(SBUILD_KIND),$(SBUILD_ROOT),$(SBUILD_ROOT_ARGS))
	scripts/build-deb.sh --source-only $(REPRO_OUT)
	for n in 1 2; do p=/tmp/b; [ $$n = 1 ] || p=/tmp/second-build/at-a-longer-path; \
		mkdir $(REPRO_OUT)/$$n && (cd $(REPRO_OUT)/$$n && \
		DEB_BUILD_OPTIONS="nocheck parallel=$$(nproc)" $(SBUILD) \
		--profiles=$(if $(ARCH),cross$(comma))nocheck \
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
# fresh minimal root of that Debian release instead (as root), built there.
ORCA_PACKAGES = orca speech-dispatcher speech-dispatcher-espeak-ng libao4 xdotool openbox \
	dbus-daemon dbus-bin at-spi2-core
IN_ROOT =
ifeq ($(IN_ROOT),)
check-orca: build
	@scripts/install-deps.sh $(ORCA_PACKAGES)
	scripts/check-orca.sh build/debug/tesilka
else
check-orca:
	@scripts/install-deps.sh mmdebstrap
	scripts/test-debian.sh --tree $(IN_ROOT) sh -c 'scripts/install-deps.sh $(ORCA_PACKAGES) && \
		cmake -S . -B build/orca -DCMAKE_BUILD_TYPE=Debug -DTESILKA_BUILD_TESTS=OFF \
		-DTESILKA_BUILD_BENCH=OFF >/dev/null && cmake --build build/orca -j$$(nproc) --target tesilka && \
		scripts/check-orca.sh build/orca/tesilka'
endif

# No title-bar button, double-click, key or corner drag makes the window larger, under weston,
# mutter (Qt's adwaita and bradient title bars) and kwin on Wayland and openbox on X11, each
# nested in a private Xvfb; with Qt 6.8, so on another release in a Debian 13 root (as root),
# whose screenshots come back into build/wayland.
ifeq ($(CODENAME),trixie)
check-wayland: build
	scripts/check-wayland.sh build/debug/tesilka build/wayland
else
check-wayland:
	@scripts/install-deps.sh mmdebstrap
	scripts/test-debian.sh --tree --out build/wayland trixie make --no-print-directory check-wayland
endif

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

# The package as Debian builds it, for Debian $(SUITE): sbuild in unshare mode, tests run;
# lintian; desktop files and contents checked; then `make autopkgtest` of it. Into
# build/$(SUITE)-ARCH/. ARCH=arm64: cross-built, the tests run under qemu-user.
CACHE = $(or $(TESILKA_CACHE),/var/cache/tesilka)
BUILD_ARCH := $(shell dpkg --print-architecture)
HOST_ARCH = $(or $(ARCH),$(BUILD_ARCH))
SBUILD_OUT = build/$(SUITE)-$(HOST_ARCH)
# The roots, which mmdebstrap makes when missing or a month old, hold what sbuild and autopkgtest
# would install for every run: the Build-Depends and lintian; the package's and its tests'
# Depends. Each name ends in a digest of what its root was made for, so a change makes a new one;
# BUILD_ROOT_RECIPE counts the changes to how a build root is made.
BUILD_ROOT_RECIPE = 2
SBUILD_KIND = $(SUITE)-$(BUILD_ARCH)$(if $(ARCH),-$(ARCH))-build
SBUILD_ROOT = $(CACHE)/tarballs/$(SBUILD_KIND)-$(BUILD_DIGEST).tar.zst
BUILD_DIGEST := $(shell echo $(BUILD_ROOT_RECIPE) | cat - debian/control | sha256sum | cut -c1-12)
TEST_KIND = $(SUITE)-$(HOST_ARCH)-test
TEST_ROOT = $(CACHE)/tarballs/$(TEST_KIND)-$(TEST_DIGEST).tar.zst
TEST_DEB = $(wildcard $(DEBS)/tesilka_*_$(HOST_ARCH).deb)
TEST_DIGEST = $(if $(TEST_DEB),$(shell dpkg-deb -f $(TEST_DEB) Depends | cat - debian/tests/control | sha256sum | cut -c1-12))
# One source is built for each release, so its changelog names none of them.
LINTIAN_SUPPRESS = distribution-and-changes-mismatch
ifneq ($(SUITE),bookworm)
# Lintian 2.117 and later validate the metainfo without the homepage relaxed; check-dist.sh has.
LINTIAN_SUPPRESS := $(LINTIAN_SUPPRESS),appstream-metadata-validation-failed
endif
LINTIAN_OPTS = --pedantic --display-info --fail-on=error,warning --suppress-tags=$(LINTIAN_SUPPRESS)
# $(call tarball,KIND,ROOT,MMDEBSTRAP-ARGUMENTS): older roots of the same kind go. With apt's
# own solver, which sbuild would copy in from this machine for a cross build: of another
# release, it may not run there.
tarball = mkdir -p $(CACHE)/tarballs && if [ -z "$$(find $(2) -mtime -30 2>/dev/null)" ]; then \
	rm -f $(CACHE)/tarballs/$(1)-*.tar.zst && \
	mmdebstrap --include=apt-utils $(3) $(SUITE) $(2:.tar.zst=.new.tar.zst) && \
	mv $(2:.tar.zst=.new.tar.zst) $(2); fi
# Root, unlike a user, has no subordinate ids for unshare's namespaces unless given them.
subids = grep -q "^$$(id -un):" /etc/subuid || { echo "sbuild and autopkgtest need subordinate \
	ids for $$(id -un), as root: usermod --add-subuids 100000-165535 --add-subgids 100000-165535 \
	$$(id -un)"; exit 1; }
SBUILD_ROOT_ARGS = --variant=buildd --architectures=$(BUILD_ARCH)$(if $(ARCH),$(comma)$(ARCH)) \
	--include=lintian,ccache$(if $(ARCH),$(comma)crossbuild-essential-$(ARCH)) \
	--customize-hook='mkdir "$$1"/tmp/src' --customize-hook='copy-in $(CURDIR)/debian /tmp/src' \
	--customize-hook='chroot "$$1" apt-get build-dep -y --no-install-recommends \
		$(if $(ARCH),-a $(ARCH) -P cross) /tmp/src' \
	--customize-hook='rm -rf "$$1"/tmp/src'
# As root only, who may give the cache to the build's ids.
SBUILD_CCACHE = $(if $(and $(CCACHE_ASKED),$(filter 0,$(shell id -u))),$(CCACHE_DIR)-sbuild)
first_subid = $$(awk -F: -v u="$$(id -un)" '$$1 == u { print $$2; exit }' /etc/sub$(1))
SBUILD = sbuild --chroot-mode=unshare --chroot=$(SBUILD_ROOT) --dist=$(SUITE) --nolog \
	$(if $(ARCH),--host=$(ARCH))
sbuild:
	@scripts/install-deps.sh sbuild mmdebstrap uidmap desktop-file-utils appstream
	@$(subids)
	$(call tarball,$(SBUILD_KIND),$(SBUILD_ROOT),$(SBUILD_ROOT_ARGS))
	rm -rf $(SBUILD_OUT) && mkdir -p $(SBUILD_OUT)
	scripts/build-deb.sh --source-only $(SBUILD_OUT)
	@# sbuild has no option for it: lintian's findings fail the build. With a compiler launcher
	@# (CI's ccache), the compiles go through a cache kept here, at a build path that stays the same,
	@# owned by the ids the build runs as: root's inside is the first subordinate one outside.
	echo '$$lintian_require_success = 1;' >$(SBUILD_OUT)/sbuild.conf
	$(if $(SBUILD_CCACHE),mkdir -p $(SBUILD_CCACHE) && chown -R $(call first_subid,uid):$(call first_subid,gid) \
		$(SBUILD_CCACHE) && { \
		echo '$$unshare_bind_mounts = [ { directory => "$(SBUILD_CCACHE)"$(comma) mountpoint => "/srv/ccache" } ];'; \
		echo '$$build_environment = { CMAKE_CXX_COMPILER_LAUNCHER => "ccache"$(comma) CCACHE_DIR => "/srv/ccache" };'; \
		} >>$(SBUILD_OUT)/sbuild.conf)
	cd $(SBUILD_OUT) && SBUILD_CONFIG=$(CURDIR)/$(SBUILD_OUT)/sbuild.conf DEB_BUILD_OPTIONS="parallel=$$(nproc)" \
		$(SBUILD) $(if $(ARCH),--profiles=cross) $(if $(SBUILD_CCACHE),--build-path=/build/tesilka) --run-lintian --lintian-opts="$(LINTIAN_OPTS)" --no-run-piuparts --no-run-autopkgtest \
		tesilka_*.dsc
	scripts/check-dist.sh --no-lintian $(SBUILD_OUT) $(HOST_ARCH)
	$(MAKE) autopkgtest DEBS=$(SBUILD_OUT)

# autopkgtest (debian/tests) of the package in $(DEBS) (what `make package` left, unless told)
# in a fresh minimal root of Debian $(SUITE), of the package's architecture; ARCH=arm64: the
# root's programs run under qemu-user-static through binfmt_misc.
DEBS = build
TEST_SRC = build/autopkgtest/$(SUITE)-$(HOST_ARCH)
comma = ,
autopkgtest:
	@scripts/install-deps.sh mmdebstrap uidmap autopkgtest \
		$(if $(ARCH),qemu-user-static binfmt-support arch-test)
	@$(subids)
	@[ -n "$(TEST_DEB)" ] || { echo "No $(DEBS)/tesilka_*_$(HOST_ARCH).deb to test"; exit 1; }
ifneq ($(ARCH),)
	@# qemu-user-static registers itself with binfmt_misc, which a container may not have mounted.
	[ -e /proc/sys/fs/binfmt_misc/status ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
	[ "$$(head -n1 /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null)" = enabled ] || \
		update-binfmts --enable qemu-aarch64
endif
	@# The package goes in with what it needs and out again; what it needed stays, as if asked
	@# for. dpkg-dev: autopkgtest builds the source package in the root.
	$(call tarball,$(TEST_KIND),$(TEST_ROOT),--variant=apt --architectures=$(HOST_ARCH) --include=dpkg-dev \
		--customize-hook='copy-in $(CURDIR)/$(TEST_DEB) /tmp' \
		--customize-hook='chroot "$$1" apt-get install -y --no-install-recommends \
			/tmp/$(notdir $(TEST_DEB)) $(shell sed -n 's/^Depends://p' debian/tests/control | tr , ' ' | sed 's/\<tesilka\>//')' \
		--customize-hook='chroot "$$1" dpkg --remove tesilka' --customize-hook='rm "$$1"/tmp/*.deb' \
		--customize-hook='chroot "$$1" sh -c "apt-mark showauto | xargs -r apt-mark manual >/dev/null"')
	scripts/build-deb.sh --source-only $(TEST_SRC)
	rm -rf $(DEBS)/autopkgtest-$(SUITE)
	autopkgtest --output-dir=$(DEBS)/autopkgtest-$(SUITE) \
		--setup-commands='apt-get update' \
		$(TEST_DEB) $(TEST_SRC)/tesilka/ -- \
		unshare --tarball=$(TEST_ROOT) --arch=$(HOST_ARCH) --release=$(SUITE)

check-arm64:
	$(MAKE) sbuild ARCH=arm64

# Windows: built with Debian 13's MinGW-w64, Wine and Qt (its host tools), against Qt for
# Windows built once per machine (scripts/build-qt-windows.sh) into a cache outside the clone.
# On another release each of these runs in a fresh Debian 13 root (scripts/test-debian.sh, as
# root) on this clone's files; Qt for Windows and the compiler's cache are copied in and back,
# and build/windows comes back into this clone.
WINDOWS_DEPS = g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools \
	ninja-build wine64 nsis zip unzip icoutils xdotool x11-utils
WINDOWS_TARGETS = windows-configure windows windows-install-test windows-test windows-check \
	windows-bench

ifneq ($(CODENAME),trixie)
# The files' date comes from the clone's last commit here: the root's copy has no history.
$(WINDOWS_TARGETS):
	@scripts/install-deps.sh mmdebstrap
	scripts/build-qt-windows.sh --seed
	epoch=$${SOURCE_DATE_EPOCH:-$$(git log -1 --format=%ct 2>/dev/null || true)} && \
		env $${epoch:+SOURCE_DATE_EPOCH=$$epoch} scripts/test-debian.sh --tree \
		--keep $(CACHE)/qt6-mingw-6.8.2 $(if $(CCACHE_DIR),--keep $(CCACHE_DIR)-windows) \
		--out build/windows trixie \
		env $(if $(CMAKE_CXX_COMPILER_LAUNCHER),CMAKE_CXX_COMPILER_LAUNCHER=$(CMAKE_CXX_COMPILER_LAUNCHER) \
		CCACHE_DIR=$(CCACHE_DIR)-windows $(if $(CCACHE_BASEDIR),CCACHE_BASEDIR=$(CCACHE_BASEDIR))) \
		make --no-print-directory $@
else
windows-configure: deps
	scripts/install-deps.sh $(WINDOWS_DEPS) $(CMAKE_CXX_COMPILER_LAUNCHER)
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

# The tests, cross-built and run under Wine, in one Windows session, side by side.
windows-test: windows-configure
	cmake --build --preset windows -j$$(nproc)
	scripts/wine-run.sh --prepare
	scripts/wine-run.sh --session ctest --preset windows --parallel $$(nproc)

# Both of the above, in one root when it takes one.
windows-check: windows-install-test windows-test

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
