# Thin wrapper over CMake. `make` builds, `make test` builds and runs every test,
# `make run` builds, generates the sample data and runs main in a window
# (PROGRAM=<name> for another of the five).
BUILD ?= build
CMAKE_FLAGS ?=

# Jobs for the build and ctest: JOBS when given, else make's own -jN, else one
# a core. make shows -j only to recipes (in MAKEFLAGS, before the "--" that
# leads the command line's variables), so JOBS is worked out there; a bare -j
# sets no number and means one a core too.
make_jobs = $(patsubst -j%,%,$(filter-out --,$(firstword $(filter -j% --,$(MAKEFLAGS)))))
JOBS ?= $(or $(make_jobs),$(shell nproc))

# A new tree uses Ninja where it is installed: a build with nothing to do then
# takes well under a second. A tree configured before keeps its generator, which
# CMake cannot change in place.
new_tree = $$(command -v ninja >/dev/null && [ ! -f $(1)/CMakeCache.txt ] && echo "-G Ninja")

.PHONY: all deps configure build test stress-test run clean bench fuzz sweep

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	@scripts/install-deps.sh
	cmake -S . -B $(BUILD) $(call new_tree,$(BUILD)) $(CMAKE_FLAGS)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	@scripts/install-deps.sh test
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# `make stress-test` runs the plain suite three times and every benchmark's
# short run with every core kept busy by stress-ng (scripts/stress_test.sh;
# STRESS_ARGS="--runs 1" or "--per-core 3" changes how).
STRESS_ARGS ?=

stress-test: build
	@scripts/install-deps.sh test
	scripts/stress_test.sh $(BUILD) $(STRESS_ARGS)

# `make run PROGRAM=ztxb ARGS="-ns"` runs another program on its sample data.
PROGRAMS := main setup install ztxb kelvar
PROGRAM ?= main
ARGS ?=

# One build step makes the program, the tools that generate its sample data and
# that data, nothing else (no test, no benchmark), so the window opens as soon
# as they are done; the program's own exit code is then said in words, and its
# normal end is no make error. install's target is install_program.
run:
	@case " $(PROGRAMS) " in *" $(PROGRAM) "*) ;; \
	  *) echo "make run: there is no program \"$(PROGRAM)\"; PROGRAM is one of: $(PROGRAMS)" >&2; exit 2;; esac
	@$(MAKE) --no-print-directory configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM:install=install_program) $(PROGRAM)_data_copy
	@scripts/run_program.sh $(BUILD) $(PROGRAM) $(ARGS)

# `make bench` builds the benchmarks in their own Release tree and runs each to
# its end, failing afterwards if any failed (scripts/run_benches.sh);
# BENCH_ARGS=--short runs the short form CI runs, and benchmark options
# (BENCH_ARGS=--benchmark_filter=Frame) go to every program.
BENCH_BUILD ?= build-release
BENCH_ARGS ?=

bench:
	@scripts/install-deps.sh
	cmake -S . -B $(BENCH_BUILD) $(call new_tree,$(BENCH_BUILD)) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) --target benchmarks -j $(JOBS)
	scripts/run_benches.sh $(BENCH_BUILD) $(BENCH_ARGS)

# `make fuzz` builds the libFuzzer targets with clang in their own tree (all of
# it under the sanitizers; coverage traced where inputs are data, see
# fuzz_coverage in CMakeLists.txt) and runs each for FUZZ_TIME seconds from its seeds;
# FUZZ_TARGETS="rnc ztxb_boards" builds and runs only those (build-fuzz/fuzz_targets.txt lists all).
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 180
FUZZ_TARGETS ?=

fuzz:
	@scripts/install-deps.sh fuzz
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang (apt-get install clang libclang-rt-dev)"; exit 1; }
	cmake -S . -B $(FUZZ_BUILD) $(call new_tree,$(FUZZ_BUILD)) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_COMPILER_LAUNCHER=$(CURDIR)/scripts/warnings_not_errors.sh \
	  -DBUILD_FUZZERS=ON -DBUILD_BENCHMARKS=OFF
	@for t in $(FUZZ_TARGETS); do grep -qx "$$t" $(FUZZ_BUILD)/fuzz_targets.txt || { \
	  echo "make fuzz: there is no fuzz target \"$$t\"; FUZZ_TARGETS takes names from:" $$(cat $(FUZZ_BUILD)/fuzz_targets.txt) >&2; \
	  exit 2; }; done
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(if $(strip $(FUZZ_TARGETS)),$(FUZZ_TARGETS:%=%_fuzzer),fuzzers)
	@targets="$(FUZZ_TARGETS)"; [ -n "$$targets" ] || targets=$$(cat $(FUZZ_BUILD)/fuzz_targets.txt); \
	for t in $$targets; do \
	  d=$(FUZZ_BUILD)/fuzz/$$t; mkdir -p $$d/corpus; \
	  FUZZ_SEEDS_OUT=$$d/seeds $(FUZZ_BUILD)/bin/$${t}_fuzzer || exit 1; \
	  echo "== $$t: $(FUZZ_TIME) s"; \
	  $(FUZZ_BUILD)/bin/$${t}_fuzzer -max_total_time=$(FUZZ_TIME) -rss_limit_mb=4096 -print_final_stats=1 \
	    -artifact_prefix=$$d/ $$d/corpus $$d/seeds || exit 1; \
	done

# `make sweep` builds the programs with the sanitizers (in their own tree) and
# runs each on its sample data with every data file damaged in turn
# (scripts/damaged_files_sweep.sh; SWEEP_ARGS="-p ztxb -d empty" narrows it).
# Only what the sweep's runs need is built: with -p, those programs and
# their samples alone (the script's -t names them).
SWEEP_BUILD ?= build-asan
SWEEP_ARGS ?=

sweep:
	@scripts/install-deps.sh
	cmake -S . -B $(SWEEP_BUILD) $(call new_tree,$(SWEEP_BUILD)) -DSANITIZE=ON -DBUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	targets=$$(scripts/damaged_files_sweep.sh -t $(SWEEP_ARGS)) && \
	  cmake --build $(SWEEP_BUILD) --target $$targets -j $(JOBS)
	scripts/damaged_files_sweep.sh -j $(JOBS) $(SWEEP_ARGS) $(SWEEP_BUILD)

clean:
	rm -rf $(BUILD)
