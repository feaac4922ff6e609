# Thin wrapper over CMake. `make` builds, `make test` builds and runs every test,
# `make run` builds, generates the sample data and runs main in a window
# (PROGRAM=<name> for another of the five).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run clean bench fuzz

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
PROGRAMS := main setup install ztxb kelvar
PROGRAM ?= main
ARGS ?=

run:
	@case " $(PROGRAMS) " in *" $(PROGRAM) "*) ;; \
	  *) echo "make run: there is no program \"$(PROGRAM)\"; PROGRAM is one of: $(PROGRAMS)" >&2; exit 2;; esac
	@$(MAKE) --no-print-directory build
	cmake --build $(BUILD) --target sample_data -j $(JOBS)
	cd $(BUILD)/data/$(PROGRAM) && ../../bin/$(PROGRAM) $(ARGS)

bench: build
	@for b in $(BUILD)/bin/bench_*; do [ ! -x $$b ] || $$b || exit 1; done

# `make fuzz` builds the libFuzzer targets with clang in their own tree and runs
# each for FUZZ_TIME seconds from its seed corpus.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 180

# $(call fuzz_target,NAME,MAX_LEN): builds NAME_fuzzer and NAME_fuzz_seeds,
# writes the seed corpus and runs the fuzzer for FUZZ_TIME seconds.
define fuzz_target
	cmake --build $(FUZZ_BUILD) --target $(1)_fuzzer $(1)_fuzz_seeds -j $(JOBS)
	mkdir -p $(FUZZ_BUILD)/fuzz/$(1)/corpus
	$(FUZZ_BUILD)/bin/$(1)_fuzz_seeds $(FUZZ_BUILD)/fuzz/$(1)/seeds
	$(FUZZ_BUILD)/bin/$(1)_fuzzer -max_total_time=$(FUZZ_TIME) -max_len=$(2) -rss_limit_mb=4096 \
	  -artifact_prefix=$(FUZZ_BUILD)/fuzz/$(1)/ \
	  $(FUZZ_BUILD)/fuzz/$(1)/corpus $(FUZZ_BUILD)/fuzz/$(1)/seeds
endef

fuzz:
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang (apt-get install clang)"; exit 1; }
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_COMPILER_LAUNCHER=$(CURDIR)/install/tests/fuzz/warnings_not_errors.sh \
	  -DBUILD_FUZZERS=ON -DBUILD_BENCHMARKS=OFF
	$(call fuzz_target,install,65536)
	$(call fuzz_target,rnc,65536)
	$(call fuzz_target,ztxb,300000)
	$(call fuzz_target,wave,65536)
	$(call fuzz_target,midi,65536)
	$(call fuzz_target,fm_bank,65536)

clean:
	rm -rf $(BUILD)
