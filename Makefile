# Pulsarin developer entry points. `make test` works on a fresh machine: it installs what is missing,
# configures, builds and runs every test.

JOBS      ?= $(shell nproc)
BUILD     ?= build
CMAKE_GEN := -G Ninja
FUZZ_SECONDS ?= 30
CLANG_BUILD ?= build-clang
# DEBUG_INFO=0 builds the same optimised code without debug information (CI: faster compiles and links).
DEBUG_INFO ?= 1
ifeq ($(DEBUG_INFO),0)
NODEBUG_FLAGS := "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
endif

.PHONY: all deps configure build test run bench sanitize tsan clang-check fuzz-smoke fuzz-rate format-check clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(NODEBUG_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Most tests wait (on an X server, a peer, a child process) more than they compute, so more of them run at
# once than there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 3 )))
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

# The program with your own profile; PROFILE=fresh starts it on a new temporary profile (removed at the end),
# PROFILE=DIR on one kept in DIR (scripts/run-pulsarin).
PROFILE ?= user
run: build
	@scripts/run-pulsarin $(BUILD)/gui/pulsarin "$(PROFILE)"

# ---- ARM64 (Linux on aarch64): the same sources cross-built with Debian's cross compiler against an arm64
# sysroot (scripts/install-deps --arm64 makes it), the tests run under qemu-aarch64 user-mode emulation.
#   make arm64      every library, pulsarin-dev, the program and every test, in $(ARM64_BUILD); every test
#   make arm64-ci   what CI runs, kept small: the test binaries of base, netlib, core and graphics and the
#                   libraries they link (every layer with processor-specific code: the crypto kernels, the
#                   sockets, the database, the image decoders), built without debug information in
#                   $(ARM64_CI_BUILD); those tests
# Tests that need what the emulator cannot give skip themselves; their reasons are printed at the end.
ARM64_BUILD    ?= build-arm64
ARM64_CI_BUILD ?= build-arm64-ci
ARM64_SYSROOT  ?= /var/cache/pulsarin/sysroot-arm64
ARM64_CMAKE     = cmake -S . $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DPULSARIN_ARM64_SYSROOT=$(ARM64_SYSROOT)
ARM64_CI_LABELS = ^(base|netlib/.*|core|graphics)$$
ARM64_CI_TESTS  = ^(base|netlib_[a-z0-9]+|core|graphics)_tests$$

# ctest on build folder $(1) with options $(2), then why each test skipped itself under the emulator.
define arm64_ctest
	@rc=0; ctest --test-dir $(1) --output-on-failure -j $(JOBS) $(2) || rc=$$?; \
	awk '/\[ RUN      \]/ { test = $$NF } \
	     sub(/^not under user-mode emulation: /, "") { print "skipped under emulation: " test ": " $$0 }' \
	  $(1)/Testing/Temporary/LastTest.log; \
	exit $$rc
endef

.PHONY: arm64 arm64-deps arm64-ci clean-arm64

arm64-deps:
	@scripts/install-deps --arm64 --sysroot $(ARM64_SYSROOT)

arm64: arm64-deps
	$(ARM64_CMAKE) -B $(ARM64_BUILD)
	cmake --build $(ARM64_BUILD) -j $(JOBS)
	$(call arm64_ctest,$(ARM64_BUILD),)

arm64-ci: arm64-deps
	$(ARM64_CMAKE) -B $(ARM64_CI_BUILD) "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
	cmake --build $(ARM64_CI_BUILD) -j $(JOBS) --target \
	  $$(ninja -C $(ARM64_CI_BUILD) -t targets all | sed -n 's/^\([a-z0-9_]*\): .*/\1/p' | grep -E '$(ARM64_CI_TESTS)')
	$(call arm64_ctest,$(ARM64_CI_BUILD),-L '$(ARM64_CI_LABELS)')

clean: clean-arm64
clean-arm64:
	rm -rf $(ARM64_BUILD) $(ARM64_CI_BUILD)
# ---- end of ARM64

bench:
	@scripts/install-deps --bench
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DPULSARIN_BENCH=ON -DPULSARIN_TESTS=OFF -DPULSARIN_WERROR=OFF
	cmake --build build-bench -j $(JOBS)
	@set -e; for dir in bench/*/; do \
	  name=$$(basename $$dir); prog=build-bench/bench/bench_$$name; \
	  [ -x $$prog ] || continue; \
	  echo "== bench/$$name"; \
	  if [ -x $$dir/run.sh ]; then $$dir/run.sh $$prog; else $$prog; fi; \
	done

sanitize: deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DPULSARIN_SANITIZE=address
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# The threaded libraries' tests under ThreadSanitizer.
tsan: deps
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPULSARIN_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L '^(base|netlib/.*|core)$$'

# The clang build: every library and the fuzz targets (no programs: they hold no lock rules), compiled by clang
# at -O1 under ASan and UBSan with the lock rules checked (-Wthread-safety, an error like every warning), with
# coverage feedback from our own code only (fuzz/coverage_ignorelist.txt leaves out the C++ library) and
# comparison hooks only where text is read (CMakeLists.txt says why); then every fuzz target runs FUZZ_SECONDS
# on its saved corpus, then once over each saved input alone to print the slowest of them (a saved input should
# run well under 2 s, so that the -timeout=10 never fails a slower machine). The first input of that pass runs
# twice and its first time is not counted: it also pays for the program's start-up (fonts, the master sheet),
# which would otherwise name it the slowest. New inputs go to $(CLANG_BUILD)/corpus-NAME, crashes to
# $(CLANG_BUILD)/. The tests stay with the main build, so this build stays cheap.
# FUZZ_OPTIONS: libFuzzer's schedule favours inputs that reach rare features, and it keeps every feature seen
# fewer than 255 times in a list that it searches, one by one, for each feature an input reaches. The engine's
# targets reach tens of thousands of features, and in the first minutes of a run those searches took over half
# of html_layout's time. A feature counted as rare only below 32 sightings gave html_layout a fifth more inputs
# and more features in five-minute runs (five seeds each way). A lower bar (8) and the plain schedule
# (-entropic=0) gave no more inputs and fewer features (five-minute runs, three seeds each, side by side).
# Favouring inputs that run fast (-entropic_scale_per_exec_time=1) ran three to four times as many inputs,
# smaller ones, but reached 7 % fewer features in five minutes, so it is not used either.
FUZZ_OPTIONS ?= -entropic_feature_frequency_threshold=32
# What every run of a fuzz target here is held to: an input that takes 10 s, or 2 GB, is a failure.
FUZZ_LIMITS := -timeout=10 -rss_limit_mb=2048
clang-check: deps
	CC=clang CXX=clang++ cmake -S . -B $(CLANG_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_FLAGS_DEBUG=-O1 -DCMAKE_CXX_FLAGS_DEBUG=-O1 \
	  -DPULSARIN_FUZZ=ON -DPULSARIN_TESTS=OFF -DPULSARIN_SANITIZE=address \
	  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
	CCACHE_EXTRAFILES=$(CURDIR)/fuzz/coverage_ignorelist.txt cmake --build $(CLANG_BUILD) -j $(JOBS) --target \
	  $$(ninja -C $(CLANG_BUILD) -t targets all | sed -n 's/^\(fuzz_[a-z0-9_]*\|[^ /]*\/lib[a-z0-9_]*\.a\|lib[a-z0-9_]*\.a\): .*/\1/p')
	@set -e; for src in fuzz/*_fuzz.cpp; do \
	  [ -e "$$src" ] || continue; \
	  name=$$(basename $$src _fuzz.cpp); work=$(CLANG_BUILD)/corpus-$$name; \
	  mkdir -p $$work fuzz/corpus/$$name; \
	  echo "== fuzz $$name for $(FUZZ_SECONDS)s"; \
	  if ! $(CLANG_BUILD)/fuzz/fuzz_$$name -max_total_time=$(FUZZ_SECONDS) $(FUZZ_LIMITS) \
	      $(FUZZ_OPTIONS) -print_final_stats=1 -artifact_prefix=$(CLANG_BUILD)/ $$work fuzz/corpus/$$name \
	      > $$work.log 2>&1; then \
	    cat $$work.log; echo "fuzz $$name failed (the input is in $(CLANG_BUILD)/)"; exit 1; \
	  fi; \
	  grep -m 1 '^Done ' $$work.log || true; \
	  find fuzz/corpus/$$name -type f -print0 > $$work.saved; \
	  { head -z -n 1 $$work.saved; cat $$work.saved; } | xargs -0 -r $(CLANG_BUILD)/fuzz/fuzz_$$name $(FUZZ_LIMITS) \
	      2>&1 | sed -n 's/^Executed \(.*\) in \([0-9]*\) ms$$/\2 \1/p' | tail -n +2 | sort -n | tail -n 1 | \
	    sed 's/^\([0-9]*\) \(.*\)/  slowest saved input: \2, \1 ms/'; \
	done

# Every fuzz target for a longer bounded time (the same build as clang-check).
fuzz-smoke:
	$(MAKE) clang-check FUZZ_SECONDS=$(FUZZ_SECONDS)

# How many inputs a second one fuzz target runs (TARGET=html_layout), with clang-check's build and options:
# three seeds of FUZZ_RATE_SECONDS each from the saved corpus, one after another on one core, and their
# median.
FUZZ_RATE_SECONDS ?= 120
fuzz-rate:
	scripts/measure-fuzz-rate --build $(CLANG_BUILD) --seconds $(FUZZ_RATE_SECONDS) \
	  --options="$(FUZZ_LIMITS) $(FUZZ_OPTIONS)" $(TARGET)

# The tree is clang-format clean (.clang-format).
format-check: deps
	@scripts/check-format

clean:
	rm -rf $(BUILD) build-bench build-asan build-tsan $(CLANG_BUILD)
