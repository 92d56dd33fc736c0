#!/usr/bin/env bash
# Builds and runs the whole test suite: the release build with every test, the same tests built
# with AddressSanitizer and UndefinedBehaviorSanitizer, Steinberg's VST3 validator on both bundles,
# the threaded tests built with ThreadSanitizer, the fuzz targets for a bounded time, the Windows
# build's tests under Wine, and the house style (tools/check-style.sh: clang-format, then clang-tidy
# over the production code).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
fuzz_seconds=${ORVALLINE_FUZZ_SECONDS:-60}

tools/install-deps.sh

# Steinberg's validator (a test tool, see ../shared/tools/README.md); ORVALLINE_VST3_VALIDATOR
# points elsewhere. The instances it makes check for updates on a closed loopback port only.
validator=${ORVALLINE_VST3_VALIDATOR:-$root/../shared/tools/vst3-validator}
validate() {  # bundle, then what to preload into the validator
  local bundle=$1 preload=${2:-}
  if [ ! -x "$validator" ]; then
    echo "-- skipped: Steinberg's validator not found at $validator"
    return 0
  fi
  for options in "-e" "-e -l"; do
    echo "-- vst3-validator $options $bundle"
    # shellcheck disable=SC2086 # the options are two words on purpose
    MOORBECKLE_UPDATES_URL=http://127.0.0.1:9/updates.json LD_PRELOAD=$preload \
      "$validator" $options "$bundle" > "$bundle.validator.log" 2>&1 || {
        grep -B20 -E "\[Failed\]|Result:" "$bundle.validator.log" | tail -60
        echo "vst3-validator $options failed on $bundle"
        return 1
      }
    grep "Result:" "$bundle.validator.log"
  done
}

echo "== release build and tests"
[ "$(id -u)" -eq 0 ] || echo "-- the package test (label package) is skipped: installing a package needs root"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DORVALLINE_TESTS=ON -DORVALLINE_BENCH=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure

echo "== Steinberg's validator on the release bundle"
validate "$root/build/Orvalline.vst3"

echo "== sanitizer build and tests"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DORVALLINE_SANITIZE=ON -DORVALLINE_BENCH=OFF
cmake --build build-sanitize -j"$jobs"
# Tests labelled "host" load the bundle into a foreign, uninstrumented process; the package is
# built and installed from the release build only; "slow" ones run minutes of audio through the
# engine, which the unoptimised build cannot do in their time.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -LE "host|package|slow"

echo "== Steinberg's validator on the sanitizer bundle"
# The validator is not instrumented: the sanitizer runtime has to come first. Leaks of the
# validator's own making are suppressed by name (tools/vst3-validator.supp).
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$root/tools/vst3-validator.supp \
  validate "$root/build-sanitize/Orvalline.vst3" "$(gcc -print-file-name=libasan.so)"

echo "== ThreadSanitizer build and threaded tests"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DORVALLINE_THREAD_SANITIZE=ON -DORVALLINE_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target Orvalline concurrent_state_tests plugin_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -R '^(ConcurrentState|PluginTest|StateTest)\.'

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
echo "== Windows x64: the cross-built tests under Wine"
tools/windows/test.sh build-windows

# clang-tidy reads the release build's compile database (a few minutes on two cores).
echo "== house style: clang-format and clang-tidy"
tools/check-style.sh

echo "all test stages passed"
