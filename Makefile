# Front door over CMake. `make run` starts the inspector, `make test` runs
# the whole suite in a normal and a sanitizer build plus short fuzz runs.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 5
LONG_FUZZ_SECONDS ?= 300
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps build run test test-default test-sanitize fuzz-short fuzz bench soak install uninstall deb lint format clean
# One step at a time, also under make -j: the package check must stop
# everything before it starts, and each build is parallel on its own.
.NOTPARALLEL:
# Our own steps say what they do; the sub-makes of the CMake builds do not
# announce every folder they enter.
MAKEFLAGS += --no-print-directory
Q = scripts/quiet

all: build

deps:
	@scripts/deps

build/default/CMakeCache.txt:
	@$(Q) build/default/configure.log "configure (normal build)" cmake --preset default

build: deps build/default/CMakeCache.txt
	@$(Q) build/default/build.log "build (normal)" cmake --build build/default -j $(JOBS)

# The inspector runs as a foreground job of its own, so that Ctrl-C reaches
# it and not make; the status 1 it then ends with is its normal way out
# there, not a failure of make run.
run: deps build/default/CMakeCache.txt
	@$(Q) build/default/build.log "build the inspector" \
	  cmake --build build/default -j $(JOBS) --target tellwick_app foreground
	@./build/default/foreground ./build/default/tellwick || [ $$? -eq 1 ]

test: deps test-default test-sanitize fuzz-short

test-default: build/default/CMakeCache.txt
	@$(Q) build/default/build.log "build (normal)" cmake --build build/default -j $(JOBS)
	@$(Q) build/default/test.log "tests (normal build)" \
	  ctest --test-dir build/default --output-on-failure --timeout 300 -j $(JOBS)

test-sanitize:
	@$(Q) build/sanitize/configure.log "configure (sanitizer build)" cmake --preset sanitize
	@$(Q) build/sanitize/build.log "build (sanitizer)" cmake --build build/sanitize -j $(JOBS)
	@$(Q) build/sanitize/test.log "tests (sanitizer build)" \
	  env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build/sanitize --output-on-failure --timeout 300 -j $(JOBS)

fuzz-short:
	@$(Q) build/fuzz/configure.log "configure (fuzz build)" cmake --preset fuzz
	@$(Q) build/fuzz/build.log "build (fuzz)" cmake --build build/fuzz -j $(JOBS)
	@$(Q) build/fuzz/fuzz.log "fuzz ($(FUZZ_SECONDS) s each)" scripts/fuzz build/fuzz $(FUZZ_SECONDS)

fuzz: deps
	cmake --preset fuzz
	cmake --build build/fuzz -j $(JOBS)
	scripts/fuzz build/fuzz $(LONG_FUZZ_SECONDS)

# The full soaks (make test runs short versions): a thousand runs of the
# inspector, each ended at a random moment by a random signal or key, and a
# 10 MB paste; SOAK_STALL_RUNS runs ended by a signal while the terminal
# takes no output (after XOFF, or unread); writers of whole files and
# key-value files killed at random, SOAK_KILLS times each.
SOAK_RUNS ?= 1000
SOAK_STALL_RUNS ?= 200
SOAK_PASTE_BYTES ?= 10485760
SOAK_KILLS ?= 5000
soak: deps build/default/CMakeCache.txt
	cmake --build build/default -j $(JOBS)
	cd build/default && TELLWICK_BUILD_DIR=$$PWD TELLWICK_SOAK_RUNS=$(SOAK_RUNS) \
	  TELLWICK_STALL_RUNS=$(SOAK_STALL_RUNS) TELLWICK_PASTE_BYTES=$(SOAK_PASTE_BYTES) ./tests/e2e/e2e_signal_test --gtest_filter='Soak.*:Hostile.LargePaste*'
	TELLWICK_KILL_ROUNDS=$(SOAK_KILLS) build/default/util/files_test --gtest_filter='Files.Killed*'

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
	cp build/default/install_created_dirs.txt build/default/installed-dirs.txt

uninstall:
	cmake -DMANIFEST=build/default/installed-files.txt -DCREATED=build/default/installed-dirs.txt \
	  -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" -P cmake/uninstall.cmake

# clang-tidy's checks (.clang-tidy) over the library and the programs, and
# the layout of every C and C++ file (.clang-format); CI runs it before make
# test.
lint: deps build/default/CMakeCache.txt
	@$(Q) build/default/build.log "build (normal)" cmake --build build/default -j $(JOBS)
	@$(Q) build/default/lint.log "clang-tidy" scripts/lint build/default
	@$(Q) build/default/format.log "clang-format" scripts/format --check

# Lays out every C and C++ file of the tree as .clang-format says.
format:
	@scripts/format

# Debian packages libtellwick1, libtellwick-dev and tellwick in build/deb,
# from a build of their own for the /usr prefix.
deb: deps
	cmake -S . -B build/deb -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DTELLWICK_TESTS=OFF
	cmake --build build/deb -j $(JOBS)
	cd build/deb && cpack -G DEB

clean:
	rm -rf build
