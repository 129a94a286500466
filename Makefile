# Front door over CMake. `make run` starts the inspector, `make test` runs
# the whole suite in a normal and a sanitizer build plus short fuzz runs.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 5
LONG_FUZZ_SECONDS ?= 300
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps build run test test-default test-sanitize fuzz-short fuzz soak bench install uninstall clean
# One step at a time, also under make -j: the package check must stop
# everything before it starts, and each build is parallel on its own.
.NOTPARALLEL:

all: build

deps:
	@scripts/deps

build/default/CMakeCache.txt:
	cmake --preset default

build: deps build/default/CMakeCache.txt
	cmake --build build/default -j $(JOBS)

run: deps build/default/CMakeCache.txt
	cmake --build build/default -j $(JOBS) --target tellwick_app
	./build/default/tellwick

test: deps test-default test-sanitize fuzz-short

test-default: build/default/CMakeCache.txt
	cmake --build build/default -j $(JOBS)
	cd build/default && ctest --output-on-failure --timeout 300 -j $(JOBS)

test-sanitize:
	cmake --preset sanitize
	cmake --build build/sanitize -j $(JOBS)
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --timeout 300 -j $(JOBS)

fuzz-short:
	cmake --preset fuzz
	cmake --build build/fuzz -j $(JOBS)
	scripts/fuzz build/fuzz $(FUZZ_SECONDS)

fuzz: deps
	cmake --preset fuzz
	cmake --build build/fuzz -j $(JOBS)
	scripts/fuzz build/fuzz $(LONG_FUZZ_SECONDS)

# The full soak: a thousand runs of the inspector, each ended at a random
# moment by a random signal or key, and a 10 MB paste (make test runs a few
# runs and a 256 KB paste).
SOAK_RUNS ?= 1000
SOAK_PASTE_BYTES ?= 10485760
soak: deps build/default/CMakeCache.txt
	cmake --build build/default -j $(JOBS) --target tellwick_app e2e_signal_test
	cd build/default && TELLWICK_BUILD_DIR=$$PWD TELLWICK_SOAK_RUNS=$(SOAK_RUNS) \
	  TELLWICK_PASTE_BYTES=$(SOAK_PASTE_BYTES) ./tests/e2e/e2e_signal_test --gtest_filter='Soak.*:Hostile.LargePaste*'

bench: deps
	cmake --preset bench
	cmake --build build/bench -j $(JOBS)
	for b in build/bench/bench/*_bench; do $$b; done

# Builds what is installed (not the tests), installs it under
# $(DESTDIR)$(PREFIX) and keeps the list of installed files for uninstall
# (the test suite's own installs rewrite install_manifest.txt, never this copy).
install: deps build/default/CMakeCache.txt
	cmake --build build/default -j $(JOBS) --target installables
	DESTDIR="$(DESTDIR)" cmake --install build/default --prefix "$(PREFIX)"
	cp build/default/install_manifest.txt build/default/installed-files.txt

uninstall:
	cmake -DMANIFEST=build/default/installed-files.txt -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" -P cmake/uninstall.cmake

clean:
	rm -rf build
