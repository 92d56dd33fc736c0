#!/usr/bin/env bash
# Makes dist/Orvalline-<version>-win64.zip: the VST3 bundle for 64-bit Windows, cross-built with
# MinGW-w64, and a short install text. The bundle's editor snapshots and its moduleinfo.json are
# made under Wine during the build (the snapshots in an Xvfb of their own).
#
#   tools/build-windows.sh [Windows build folder, default build-windows-release]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-windows-release}
jobs=$(nproc)

if ! command -v wine > /dev/null || ! command -v x86_64-w64-mingw32-g++-posix > /dev/null; then
  echo "Wine and the MinGW-w64 compiler are needed: tools/install-deps.sh installs both" >&2
  exit 1
fi

launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

echo "== Windows build in $build"
prefix=$(tools/windows/build-deps.sh | tail -1)
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/tools/windows/mingw-w64.cmake" \
  -DORVALLINE_MINGW_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DORVALLINE_TESTS=OFF -DORVALLINE_BENCH=OFF \
  "${launcher[@]}" > /dev/null
cmake --build "$build" -j"$jobs" --target orvalline_vst3_resources

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }
name=Orvalline-$version-win64
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cp -r "$build/Orvalline.vst3" "$staging/"
# Windows readers expect CRLF line ends in a text file.
sed "s/@VERSION@/$version/g; s/\$/\r/" packaging/INSTALL-windows.in > "$staging/INSTALL.txt"
mkdir -p dist
rm -f "dist/$name.zip"
(cd "$staging" && cmake -E tar cf "$root/dist/$name.zip" --format=zip -- INSTALL.txt Orvalline.vst3)
echo "dist/$name.zip"
