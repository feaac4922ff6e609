# Thin wrapper over CMake. `make` builds, `make test` builds and runs every test,
# `make run` builds, generates the sample data and runs main in a window
# (PROGRAM=<name> for another of the five).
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

# `make run PROGRAM=ztxb ARGS="-ns"` runs another program on its sample data.
PROGRAM ?= main
ARGS ?=

run: build
	cmake --build $(BUILD) --target sample_data -j $(JOBS)
	@if [ ! -x $(BUILD)/bin/$(PROGRAM) ]; then \
	  echo "$(PROGRAM) is not built yet: its sources are not in this tree."; exit 1; fi
	mkdir -p $(BUILD)/data/$(PROGRAM)
	cd $(BUILD)/data/$(PROGRAM) && ../../bin/$(PROGRAM) $(ARGS)

bench: build
	@for b in $(BUILD)/bin/bench_*; do [ ! -x $$b ] || $$b || exit 1; done

clean:
	rm -rf $(BUILD)
