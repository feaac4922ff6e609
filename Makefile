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

fuzz:
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang (apt-get install clang)"; exit 1; }
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_COMPILER_LAUNCHER=$(CURDIR)/install/tests/fuzz/warnings_not_errors.sh \
	  -DBUILD_FUZZERS=ON -DBUILD_BENCHMARKS=OFF
	cmake --build $(FUZZ_BUILD) --target install_fuzzer install_fuzz_seeds -j $(JOBS)
	mkdir -p $(FUZZ_BUILD)/fuzz/install/corpus
	$(FUZZ_BUILD)/bin/install_fuzz_seeds $(FUZZ_BUILD)/fuzz/install/seeds
	$(FUZZ_BUILD)/bin/install_fuzzer -max_total_time=$(FUZZ_TIME) -max_len=65536 -rss_limit_mb=4096 \
	  -artifact_prefix=$(FUZZ_BUILD)/fuzz/install/ \
	  $(FUZZ_BUILD)/fuzz/install/corpus $(FUZZ_BUILD)/fuzz/install/seeds
	cmake --build $(FUZZ_BUILD) --target rnc_fuzzer rnc_fuzz_seeds -j $(JOBS)
	mkdir -p $(FUZZ_BUILD)/fuzz/rnc/corpus
	$(FUZZ_BUILD)/bin/rnc_fuzz_seeds $(FUZZ_BUILD)/fuzz/rnc/seeds
	$(FUZZ_BUILD)/bin/rnc_fuzzer -max_total_time=$(FUZZ_TIME) -max_len=65536 -rss_limit_mb=4096 \
	  -artifact_prefix=$(FUZZ_BUILD)/fuzz/rnc/ \
	  $(FUZZ_BUILD)/fuzz/rnc/corpus $(FUZZ_BUILD)/fuzz/rnc/seeds
	cmake --build $(FUZZ_BUILD) --target ztxb_fuzzer ztxb_fuzz_seeds -j $(JOBS)
	mkdir -p $(FUZZ_BUILD)/fuzz/ztxb/corpus
	$(FUZZ_BUILD)/bin/ztxb_fuzz_seeds $(FUZZ_BUILD)/fuzz/ztxb/seeds
	$(FUZZ_BUILD)/bin/ztxb_fuzzer -max_total_time=$(FUZZ_TIME) -max_len=300000 -rss_limit_mb=4096 \
	  -artifact_prefix=$(FUZZ_BUILD)/fuzz/ztxb/ \
	  $(FUZZ_BUILD)/fuzz/ztxb/corpus $(FUZZ_BUILD)/fuzz/ztxb/seeds

clean:
	rm -rf $(BUILD)
