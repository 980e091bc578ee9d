# Front door.  `make` builds, `make test` runs every test, `make demo` runs the
# sample workflow, `make bench` the benchmarks, `make install PREFIX=...`
# (and `make uninstall` with the same PREFIX), `make deb` a Debian package.
PREFIX ?= /usr/local
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build test test-nosimd sanitize demo bench fuzz install uninstall deb prereqs clean

all: build

prereqs:
	@sh tools/prereqs.sh

$(BUILD)/build.ninja: | prereqs
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: prereqs $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests built without the SSE2 paths, so that the plain loops
# beside them are compiled and checked too.
test-nosimd: prereqs
	cmake -S . -B build-nosimd -G Ninja -DLEX_SIMD=OFF
	cmake --build build-nosimd -j $(JOBS)
	cd build-nosimd && ctest --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: prereqs
	cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLEX_SANITIZE=ON
	cmake --build build-san -j $(JOBS)
	cd build-san && ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

demo: build
	@sh examples/demo.sh $(BUILD)/bin

# Each figure a ratio to a reference run beside it, pair after pair
# (BENCH_PAIRS=11 pairs unless set); ends non-zero, naming every figure that
# misses its goal.  The programs are built as `make` builds them for users
# (-O2), so that the figures are those of what users run.
bench:
	@sh tools/prereqs.sh bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEX_BENCH=ON -DLEX_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	@sh bench/run.sh build-bench

# Runs every fuzz target for FUZZ_SECONDS each (clang's libFuzzer).
FUZZ_SECONDS ?= 60
fuzz:
	@sh tools/prereqs.sh fuzz
	CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLEX_FUZZ=ON -DLEX_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	@sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what `make install` put into PREFIX from this build.
uninstall:
	@sh tools/uninstall.sh $(BUILD) $(PREFIX)

# A Debian package of what `make install` installs, in $(BUILD)/package.
deb: build
	cd $(BUILD) && cpack -G DEB -B package

clean:
	rm -rf $(BUILD) build-san build-nosimd build-bench build-fuzz
