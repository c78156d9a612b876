# Thin wrappers over scripts/. PRESET picks the CMake preset (release, debug, asan).
PRESET ?= release
export PRESET

.PHONY: run test bench fuzz build setup format clean

run: build
	scripts/run

test: build
	scripts/test

bench: build
	bench/run

# libFuzzer on every parser of outside input (its own clang build, build/fuzz); FUZZ_SECONDS per harness.
fuzz: setup
	scripts/fuzz

build: setup
	scripts/build

setup:
	scripts/setup

format: setup
	scripts/format

clean:
	rm -rf build web/dist
