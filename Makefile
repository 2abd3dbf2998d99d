# Thin wrapper over CMake presets; every target installs what is missing first.
.PHONY: all deps build run test asan-test bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset debug
	cmake --build --preset debug -j$$(nproc)

run: build
	@echo "There is no window yet: the core library and its tests are built."

test: build
	ctest --preset debug

asan-test: deps
	cmake --preset asan
	cmake --build --preset asan -j$$(nproc)
	ctest --preset asan

bench: deps
	cmake --preset release
	cmake --build --preset release -j$$(nproc) --target core_bench
	bench/ratio.sh build/release/bench/core_bench BM_GenerateText BM_FloorDraws

clean:
	rm -rf build
