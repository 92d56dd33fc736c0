#!/usr/bin/env bash
# Builds the Debian package orvalline_<version>_amd64.deb and, from the same tree, a .tar.gz for
# other distributions, with INSTALL on top. Checks the package with lintian when it is installed.
#
#   tools/package.sh [--build-dir DIR] [--out-dir DIR]
#
# Without --build-dir it makes a release build of its own in build-package/; with one, it packages
# what that build holds (the package test uses the test build this way).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=""
out=$root/out/package

while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build=$(realpath "$2"); shift 2 ;;
    --out-dir) out=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: tools/package.sh [--build-dir DIR] [--out-dir DIR]" >&2; exit 2 ;;
  esac
done

if [ -z "$build" ]; then
  tools/install-deps.sh
  build=$root/build-package
  echo "== release build in $build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVALLINE_TESTS=OFF -DORVALLINE_BENCH=OFF > /dev/null
  cmake --build "$build" -j"$(nproc)"
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }
mkdir -p "$out"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT

echo "== Debian package"
(cd "$build" && cpack -G DEB -B "$staging/cpack" > "$staging/cpack.log") || { cat "$staging/cpack.log"; exit 1; }
deb=orvalline_${version}_amd64.deb
mv "$staging/cpack/$deb" "$out/$deb"
dpkg-deb --info "$out/$deb" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Installed-Size\):/  \1:/p'

echo "== tar.gz of the same tree"
name=orvalline-${version}-linux-x86_64
mkdir -p "$staging/$name"
dpkg-deb --extract "$out/$deb" "$staging/$name"
sed "s/@VERSION@/$version/g; s/@DEPENDS@/$(dpkg-deb --field "$out/$deb" Depends)/" packaging/INSTALL.in \
  > "$staging/$name/INSTALL"
tar --create --gzip --file "$out/$name.tar.gz" --directory "$staging" --sort=name --owner=0 --group=0 \
  --numeric-owner --mtime="@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}" "$name"

if command -v lintian > /dev/null; then
  echo "== lintian"
  # Only errors fail; README.md (Packages) gives the reason for each warning that remains.
  lintian --fail-on error --tag-display-limit 0 "$out/$deb" || exit 1
fi
echo "== $out/$deb"
echo "== $out/$name.tar.gz"
