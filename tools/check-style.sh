#!/usr/bin/env bash
# The house style: clang-format over our sources, then clang-tidy over the production code's
# translation units in the compile database of a build folder (default build/, configured by
# tools/run-tests.sh), in parallel and bounded in time (ORVALLINE_TIDY_SECONDS, default 900).
#   tools/check-style.sh          check both; fails on any difference or finding
#   tools/check-style.sh --fix    reformat our sources in place (clang-tidy is not run)
#   tools/check-style.sh --format-only
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-check}
build=${ORVALLINE_STYLE_BUILD:-build}
tidy_seconds=${ORVALLINE_TIDY_SECONDS:-900}

# Our own C++ sources: everything tracked except what comes from elsewhere.
mapfile -t sources < <(git ls-files '*.cpp' '*.h' | grep -v -E '^tests/fuzz/.*/corpus/')

case "$mode" in
--fix)
  clang-format -i "${sources[@]}"
  exit 0
  ;;
check | --format-only) ;;
*)
  echo "usage: $0 [--fix | --format-only]" >&2
  exit 2
  ;;
esac

echo "-- clang-format"
clang-format --dry-run --Werror "${sources[@]}"
[ "$mode" = --format-only ] && exit 0

echo "-- clang-tidy (at most ${tidy_seconds} s)"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure $build first" >&2
  exit 1
fi
# The production code only (tests and tools are not shipped): every layer of tools/layers.txt
# outside tools/. Findings in headers are limited to the same folders.
mapfile -t layers < <(grep -E '^[^#].*:' tools/layers.txt | cut -d: -f1 | grep -v '^tools')
folders=$(IFS='|' && echo "${layers[*]}")
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep -E "^($folders)/" | grep '\.cpp$')
status=0
timeout "$tidy_seconds" run-clang-tidy -quiet -p "$build" -j "$(nproc)" -header-filter="/($folders)/" \
  "${units[@]/#/$PWD/}" \
  > "$build/clang-tidy.log" 2>&1 || status=$?
if [ "$status" -eq 124 ]; then
  echo "clang-tidy did not finish within ${tidy_seconds} s" >&2
  exit 1
fi
# run-clang-tidy always asks for colours; the summary goes without them.
sed -E 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E '(warning|error): .*\[' | sort -u || true
exit "$status"
