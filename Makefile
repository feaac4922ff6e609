# Thin wrapper over CMake. `make` builds, `make test` builds and runs every test,
# `make run` builds, generates the sample data and runs main in a window.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run clean bench

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	@scripts/install-deps.sh
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	cmake --build $(BUILD) --target sample_data -j $(JOBS)
	cd $(BUILD)/data/main && ../../bin/main

bench: build
	@for b in $(BUILD)/bin/bench_*; do [ -x $$b ] && $$b; done

clean:
	rm -rf $(BUILD)
