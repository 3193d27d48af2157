#!/usr/bin/env bash
# Builds everything and runs every test: once with g++, then once more built with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, and once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-tools.sh

jobs=$(nproc)
# Everything, whatever an earlier configure (the README's install, say) left in a build directory's cache.
builds=(-DMLAG_BUILD_TESTS=ON -DMLAG_BUILD_BENCHMARKS=ON -DMLAG_BUILD_DEMO=ON)

cmake -S . -B build -G Ninja -DCMAKE_CXX_COMPILER=g++ "${builds[@]}" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DMLAG_SANITIZE=ON \
  -DMLAG_BUILD_FUZZ=ON "${builds[@]}" >/dev/null
cmake --build build-sanitize -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The fuzz targets, from seeds of real messages and traffic, for a bounded time each; any finding
# fails the run.
corpus=build-sanitize/fuzz-corpus
rm -rf "$corpus" && mkdir -p "$corpus"
build-sanitize/attrlog_fuzz_seeds "$corpus"
for target in attrlog_fuzz connection_fuzz; do
  build-sanitize/$target "$corpus" -max_total_time=30 2>&1 | tail -n 2
done

ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# Every test once more, built with clang under ThreadSanitizer: the library and the tests alone, no
# fuzz target, benchmark or demo. It is optimised as the default build is: a Debug build compiled
# in two thirds of the time, but ran the tests three times as long, for more in all. Any report
# fails the test that made it.
cmake -S . -B build-tsan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMLAG_SANITIZE=OFF \
  -DMLAG_SANITIZE_THREAD=ON -DMLAG_BUILD_TESTS=ON -DMLAG_BUILD_BENCHMARKS=OFF -DMLAG_BUILD_DEMO=OFF \
  -DMLAG_BUILD_FUZZ=OFF >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs"
