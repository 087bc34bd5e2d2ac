# SPDX-License-Identifier: Apache-2.0
# The two everyday commands are `make run` and `make test`; the rest serve development.
BUILD_DIR := build
# As many jobs as the machine has processors; `make test JOBS=4` takes fewer.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build configure setup install package test-package test-asan test-tsan mpi test-mpi windows test-windows format-check clean

# Builds tessel alone: the tests are most of the compiling and a first render needs none.
run: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target tessel
	./$(BUILD_DIR)/tessel

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

configure: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSEL_ARCH=native

setup:
	bash scripts/setup.sh

# The programs, the scenes with their schema and the manual pages under PREFIX (bin/,
# share/tessel/, share/man/), which the programs and the pages name.
PREFIX ?= /usr/local
install: configure
	cmake -S . -B $(BUILD_DIR) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD_DIR) -j$(JOBS) --target tessel tessel-check
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian packages tessel and tessel-mpi in build-package/, built from debian/ for any
# x86-64 machine (no -march=native), with the tests run on the way.
package:
	bash scripts/package.sh $(JOBS)

# The packages checked by lintian, installed, tried and removed again.
test-package: package
	bash tests/package/package_test.sh

# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_SANITIZE=address,undefined
	cmake --build build-asan -j$(JOBS)
	ctest --test-dir build-asan --output-on-failure -j$(JOBS)

# The test suite under ThreadSanitizer.
test-tsan: setup
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_SANITIZE=thread
	cmake --build build-tsan -j$(JOBS)
	ctest --test-dir build-tsan --output-on-failure -j$(JOBS)

# tessel-mpi in build-mpi, with Open MPI, which only this build needs.
mpi:
	bash scripts/setup.sh libopenmpi-dev openmpi-bin
	cmake -S . -B build-mpi -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSEL_MPI=ON
	cmake --build build-mpi -j$(JOBS) --target tessel-mpi

# The tests of tessel-mpi under mpirun; `make test` runs all the others.
test-mpi: mpi
	cmake --build build-mpi -j$(JOBS) --target mpi_test
	ctest --test-dir build-mpi -L mpi --output-on-failure -j$(JOBS)

# Tessel for 64-bit Windows, cross-compiled with MinGW-w64 in build-windows: tessel.exe,
# tessel-check.exe and a zip of both with the scenes, the README and the licence.
WINDOWS_CONFIGURE := cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
windows:
	bash scripts/setup.sh g++-mingw-w64-x86-64-posix googletest
	$(WINDOWS_CONFIGURE)
	cmake --build build-windows -j$(JOBS) --target windows-zip

# The Windows build's unit tests and the real programs under Wine; their images must equal
# those of the Linux build in $(BUILD_DIR).
test-windows: configure
	bash scripts/setup.sh g++-mingw-w64-x86-64-posix googletest wine64
	cmake --build $(BUILD_DIR) -j$(JOBS) --target tessel_seeded
	$(WINDOWS_CONFIGURE) -DTESSEL_LINUX_SEEDED=$(CURDIR)/$(BUILD_DIR)/tests/tessel_seeded
	cmake --build build-windows -j$(JOBS)
	ctest --test-dir build-windows --output-on-failure -j$(JOBS)

# Whether every C++ file is laid out as .clang-format says; `clang-format -i FILE` lays one out.
format-check:
	bash scripts/setup.sh clang-format
	bash scripts/format_check.sh

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-mpi build-package build-windows

# The scene decoder under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), for FUZZ_SECONDS seconds. New inputs collect in build-fuzz/corpus, crashing ones
# in build-fuzz/findings.
FUZZ_SECONDS ?= 600
.PHONY: fuzz
fuzz:
	bash scripts/setup.sh clang libclang-rt-dev
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_FUZZ=ON -DTESSEL_BUILD_TESTS=OFF
	cmake --build build-fuzz -j$(JOBS) --target scene_fuzz
	mkdir -p build-fuzz/corpus build-fuzz/findings
	./build-fuzz/fuzz/scene_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -dict=fuzz/scene.dict \
	  -artifact_prefix=build-fuzz/findings/ build-fuzz/corpus fuzz/corpus

# Benchmarks: the micro-benchmarks of the hot path, then whole renders of the scenes in
# bench/ by the lane engine at each width the processor has and by the scalar engine it must
# agree with, the scaling to two processors, the whole default run and the peak memory of a
# 3840 x 2160 render, then the loading of a million-sphere scene file (generated in
# build-bench). The renders include a scene of a million small spheres (generated there too)
# and, beside today's engines, those of revision BENCH_BASELINE, built in build-bench. Last,
# the sphere search against Embree's on the rays of renders of the 477-sphere and the
# million-sphere scenes: Embree (Debian's libembree-dev) is installed for this benchmark
# alone, which nothing else links. Then the scaling to every processor (bench-scaling below).
# Takes several minutes; bench/RESULTS.md has the figures.
# The earlier engine that the whole-render benchmark measures beside today's: the lane engine
# before the wide sphere hierarchy. Any later revision serves too, e7a8314 (the hierarchy
# before its search was made cheaper per ray) among them: make bench BENCH_BASELINE=e7a8314.
BENCH_BASELINE ?= ade77a6
.PHONY: bench bench-scaling
bench:
	bash scripts/setup.sh libembree-dev
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSEL_ARCH=native -DTESSEL_BUILD_BENCHMARKS=ON -DTESSEL_BUILD_TESTS=OFF
	cmake --build build-bench -j$(JOBS)
	./build-bench/bench/tessel_micro_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
	python3 bench/run_bench.py --build-dir build-bench --baseline-rev $(BENCH_BASELINE)
	python3 bench/run_load_bench.py --build-dir build-bench
	python3 bench/run_embree_bench.py --build-dir build-bench
	python3 bench/run_scaling_bench.py --build-dir build-bench

# The scaling benchmark alone: renders on 1, 2, 4, 8 and all processors against the machine's
# own ceiling, tessel-mpi beside them where build-mpi holds it, and the queue model for 32, 64
# and 128 processors. Takes several minutes.
bench-scaling:
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSEL_ARCH=native -DTESSEL_BUILD_BENCHMARKS=ON -DTESSEL_BUILD_TESTS=OFF
	cmake --build build-bench -j$(JOBS) --target tessel tessel_schedule_bench
	python3 bench/run_scaling_bench.py --build-dir build-bench
