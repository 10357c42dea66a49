# The two set-up commands of the README: `make run` and `make test`.
# Both install what is missing, configure and build first.

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
CMAKE_ARGS ?=
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc)

ifdef CI
WERROR := -DKORV_WERROR=ON
endif

.PHONY: all deps configure build run po test test-fast test-asan test-tsan tsan test-fuzz bench fuzz fuzz-build install package format lint clean

all: build

# Which packages scripts/install-deps brings: building and running need the
# smallest set; the suite, the benchmarks and the fuzzers need the whole one.
DEPS_SET ?= run
test test-fast test-asan test-tsan tsan test-fuzz fuzz fuzz-build bench lint format: DEPS_SET = test
package: DEPS_SET = package

deps:
	@bash scripts/install-deps $(DEPS_SET)

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR) $(CMAKE_ARGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/korvelin

# The translation template po/korvelin.pot from the sources, the resource
# script, the desktop entry and the AppStream file: run it after adding or
# changing a text a user reads, and commit the template (po/README).
po: configure
	cmake --build $(BUILD) --target po

# The whole suite, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer with leak checking on, then the tests of the code
# that runs on several threads under ThreadSanitizer, then each fuzz target
# for a few seconds.
test: test-fast test-asan test-tsan test-fuzz

# A tree first configured by `make run` on a machine without GoogleTest has
# no tests yet: turn them on now that install-deps has brought it.
test-fast: build
	@if ! grep -qx 'BUILD_TESTING:BOOL=ON' $(BUILD)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD) -DBUILD_TESTING=ON && cmake --build $(BUILD) -j $(JOBS); fi
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORV_SANITIZE=ON $(WERROR) $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE no-asan

# ThreadSanitizer over the tests of the code that threads touch (labels table
# and threads: the process table, the /proc scan, the resolver), in a build
# without the windows. A child forked by a TSan program carries the
# sanitizer's own thread, so the one test that counts a forked child's
# threads is left to the other passes.
TSAN_TARGETS = table_tests table_parallel_live os_linux_tests korv_os_elf_tests korvelin-snapshot
TSAN_SKIP    = ^LiveProc.ChildNamedLikeFieldsParsesFromItsRealStat$$
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORV_TSAN=ON -DKORV_GUI=OFF $(WERROR) $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L 'table|threads' -E '$(TSAN_SKIP)'

tsan: test-tsan

bench: build
	bash bench/run.sh $(BUILD)

# libFuzzer targets, built with clang into build-fuzz and run FUZZ_SECONDS each
# (all at once, one job per target); crashes land in fuzz-out/.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 600
fuzz-build: deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORV_FUZZ=ON $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target korv_fuzzers

fuzz: fuzz-build
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

test-fuzz: fuzz-build
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS) -L fuzz

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of a Release build without the tests, in PACKAGE_BUILD.
PACKAGE_BUILD ?= build-package
package: deps
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF $(WERROR) $(CMAKE_ARGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB
	@ls $(PACKAGE_BUILD)/korvelin_*.deb

format: deps
	bash scripts/format-sources

lint: deps configure
	bash scripts/format-sources --check
	JOBS=$(JOBS) bash scripts/check-braces $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD)
