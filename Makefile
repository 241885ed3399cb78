# Pulsarin developer entry points. `make test` works on a fresh machine: it installs what is missing,
# configures, builds and runs every test.

JOBS      ?= $(shell nproc)
BUILD     ?= build
CMAKE_GEN := -G Ninja
FUZZ_SECONDS ?= 30

.PHONY: all deps configure build test run bench sanitize tsan fuzz-smoke clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	@if [ -x $(BUILD)/gui/pulsarin ]; then $(BUILD)/gui/pulsarin; \
	else echo "The main window has not landed yet: there is no program to run."; exit 1; fi

bench: deps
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

# Every fuzz target for a bounded time, under ASan and UBSan, starting from its saved corpus.
fuzz-smoke: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPULSARIN_FUZZ=ON -DPULSARIN_TESTS=OFF -DPULSARIN_WERROR=OFF -DPULSARIN_SANITIZE=address \
	  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
	cmake --build build-fuzz -j $(JOBS)
	@set -e; for src in fuzz/*_fuzz.cpp; do \
	  [ -e "$$src" ] || continue; \
	  name=$$(basename $$src _fuzz.cpp); work=build-fuzz/corpus-$$name; \
	  mkdir -p $$work fuzz/corpus/$$name; \
	  echo "== fuzz $$name for $(FUZZ_SECONDS)s"; \
	  build-fuzz/fuzz/fuzz_$$name -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -artifact_prefix=build-fuzz/ \
	    $$work fuzz/corpus/$$name; \
	done

clean:
	rm -rf $(BUILD) build-bench build-asan build-tsan build-fuzz
