#!/usr/bin/env bash
# Cross-builds Orvalline for Windows x64 and runs its tests under Wine, in a Wine prefix of its
# own that is removed afterwards. The dependencies come from tools/windows/build-deps.sh (cached
# across runs). Skipped, with a message, where Wine is not installed.
#
#   tools/windows/test.sh [build folder, default build-windows]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${1:-build-windows}
jobs=$(nproc)
started=$SECONDS

if ! command -v wine > /dev/null || ! command -v x86_64-w64-mingw32-g++-posix > /dev/null; then
  echo "-- skipped: Wine or the MinGW-w64 compiler is not installed (tools/install-deps.sh installs both)"
  exit 0
fi

prefix=$(tools/windows/build-deps.sh | tail -1)
echo "-- dependencies ready after $((SECONDS - started)) s"
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# A fresh prefix, its server kept running for the whole stage (a program then starts in about
# 0.1 s), and ended with it. The build runs the module under Wine too (moduleinfo.json).
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/orvalline-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
end_wine() {
  timeout 30 wineserver -k 2> /dev/null || true
  rm -rf "$WINEPREFIX"
}
trap end_wine EXIT
timeout 10 wineserver -p
timeout 300 wine wineboot --init > /dev/null 2>&1
echo "-- Wine prefix ready after $((SECONDS - started)) s"

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/tools/windows/mingw-w64.cmake" \
  -DORVALLINE_MINGW_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DORVALLINE_TESTS=ON -DORVALLINE_BENCH=OFF \
  "${launcher[@]}" > /dev/null
cmake --build "$build" -j"$jobs"
echo "-- built after $((SECONDS - started)) s"

# The editor's window tests need an X display for Wine's windows: an Xvfb of the stage's own.
xvfb_pid=
if command -v Xvfb > /dev/null; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$display_file" > /dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
  [ -s "$display_file" ] && export ORVALLINE_WINE_DISPLAY=":$(head -1 "$display_file")"
  rm -f "$display_file"
fi
end_stage() {
  end_wine
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2> /dev/null || true
}
trap end_stage EXIT

# One test at a time: the tests' temporary folders redirect the prefix's shell folders.
# Wine now and then fails to start a program at all (seen once in CI: no output, exit after
# 10 ms), so a failed test runs once more; a fault of ours fails both runs.
ctest --test-dir "$build" --output-on-failure --timeout 600 --repeat until-pass:2
echo "-- tests passed after $((SECONDS - started)) s"

# Steinberg's validator, built for Windows, on the bundle; the SDK's sample beside it is the
# control, so that a broken Wine shows as such rather than as a fault of the plug-in.
# ORVALLINE_VST3_VALIDATOR_WIN names another folder holding validator.exe and adelay.vst3.
validator_dir=${ORVALLINE_VST3_VALIDATOR_WIN:-$root/../shared/tools/vst3-validator-win}
if [ -f "$validator_dir/validator.exe" ]; then
  validate() {
    local log
    log=$(mktemp)
    if tools/windows/wine.sh "$validator_dir/validator.exe" "$@" > "$log" 2>&1 &&
      grep -Eq '^Result: [0-9]+ tests passed, 0 tests failed' "$log"; then
      echo "-- validator $*: $(grep -E '^Result:' "$log")"
      rm -f "$log"
    else
      cat "$log"
      rm -f "$log"
      echo "-- the validator failed: $*"
      return 1
    fi
  }
  validate -e "$validator_dir/adelay.vst3"
  validate -e "$build/Orvalline.vst3"
  validate -e -l "$build/Orvalline.vst3"
else
  echo "-- skipped the Windows validator: $validator_dir/validator.exe is missing"
fi
# ---- The editor ---------------------------------------------------------------------------------
# orvalline-snapshot.exe opens the editor as a Windows host does; its pictures must equal those of
# the Linux build's orvalline-snapshot (ORVALLINE_LINUX_BUILD, default build/) at three scales in
# two themes, with at most a few pixels differing (measured: none).
linux_build=${ORVALLINE_LINUX_BUILD:-$root/build}
linux_snapshot=$linux_build/tools/snapshot/orvalline-snapshot
if [ -z "${ORVALLINE_WINE_DISPLAY:-}" ]; then
  echo "-- skipped the editor snapshots: Xvfb is not installed"
elif [ ! -x "$linux_snapshot" ] || [ ! -d "$linux_build/Orvalline.vst3" ]; then
  echo "-- skipped the editor snapshots: no Linux build in $linux_build to compare with"
elif ! command -v compare > /dev/null; then
  echo "-- skipped the editor snapshots: ImageMagick's compare is not installed"
else
  pictures=$(mktemp -d)
  max_differing=16
  for theme in 0 3; do
    for scale in 0.75 1 2; do
      name=theme$theme-$scale
      env -u DISPLAY "$linux_snapshot" --bundle "$linux_build/Orvalline.vst3" --theme "$theme" --scale "$scale" \
        --quiet --out "$pictures/$name-linux.png"
      tools/windows/wine.sh "$build/tools/snapshot/orvalline-snapshot.exe" --bundle "$build/Orvalline.vst3" \
        --theme "$theme" --scale "$scale" --quiet --out "$pictures/$name-windows.png"
      differing=$(compare -metric AE "$pictures/$name-linux.png" "$pictures/$name-windows.png" null: 2>&1 || true)
      echo "-- editor snapshot, theme $theme at ${scale}x: $differing pixels differ from Linux"
      if ! [[ $differing =~ ^[0-9]+$ ]] || [ "$differing" -gt "$max_differing" ]; then
        echo "-- the Windows editor does not draw what the Linux editor draws (pictures kept in $pictures)"
        exit 1
      fi
    done
  done
  rm -rf "$pictures"
fi

echo "-- Windows stage took $((SECONDS - started)) s"
