#!/usr/bin/env bash
# Builds and runs the whole test suite: the release build with every test, the same tests built
# with AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
fuzz_seconds=${ORVALLINE_FUZZ_SECONDS:-60}

tools/install-deps.sh

echo "== release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DORVALLINE_TESTS=ON -DORVALLINE_BENCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure

echo "== sanitizer build and tests"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DORVALLINE_SANITIZE=ON -DORVALLINE_BENCH=OFF
cmake --build build-sanitize -j"$jobs"
# Tests labelled "host" load the bundle into a foreign, uninstrumented process.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -LE host

echo "== fuzz targets (${fuzz_seconds} s each)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DORVALLINE_FUZZ=ON \
  -DORVALLINE_TESTS=OFF -DORVALLINE_BENCH=OFF
cmake --build build-fuzz -j"$jobs" --target fuzzers
for fuzzer in build-fuzz/tests/fuzz/fuzz-*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus=$(mktemp -d)
  cp -r "$root/tests/fuzz/${name#fuzz-}/corpus/." "$corpus/" 2>/dev/null || true
  echo "-- $name"
  "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
  rm -rf "$corpus"
done
echo "all test stages passed"
