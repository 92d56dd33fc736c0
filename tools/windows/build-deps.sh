#!/usr/bin/env bash
# Builds the libraries the Windows build needs from Debian's own sources, as static libraries for
# x86_64-w64-mingw32, into a prefix cached by version: Google Highway (apt-get source highway,
# contrib included); libpng, FreeType, pixman and Cairo (the upstream .orig tarballs of the
# release's source packages, each with its own configure; zlib is libz-mingw-w64-dev's); and
# GoogleTest from the googletest package's sources for the cross-built tests.
# A second run finds the prefix complete and builds nothing. Prints the prefix on its last line.
#
#   tools/windows/build-deps.sh [--print-prefix]
#
# ORVALLINE_MINGW_CACHE is where prefixes are kept (default ~/.cache/orvalline-mingw).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
host=x86_64-w64-mingw32

# Source package, upstream version. The prefix's name carries them and the recipe's revision,
# so a change of either builds a new prefix beside the old one.
highway=1.0.3 libpng=1.6.39 freetype=2.12.1 pixman=0.42.2 cairo=1.16.0 googletest=1.12.1
recipe=1
key="hwy-$highway.png-$libpng.ft-$freetype.pixman-$pixman.cairo-$cairo.gtest-$googletest.r$recipe"
cache=${ORVALLINE_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvalline-mingw}
prefix=$cache/$key

if [ "${1:-}" = "--print-prefix" ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/.complete" ]; then
  echo "-- MinGW dependencies: cached in $prefix"
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvalline-mingw.XXXXXX")
# The libraries are installed into a staging folder and moved into place when complete, so a
# prefix that exists is always whole, whatever happens to this run and whoever builds alongside.
final_prefix=$prefix
prefix=$cache/.staging-$key-$$
trap 'rm -rf "$work" "$prefix"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"
jobs=$(nproc)
started=$SECONDS

# The source indexes live in a private apt state under $work: a deb-src entry for the release
# this machine runs, mirroring its own Debian entries, that disappears with $work. The system's
# apt configuration and lists are never touched.
apt_state=$work/apt
mkdir -p "$apt_state/lists/partial" "$apt_state/cache/archives/partial"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
{
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # deb822 stanzas: the same URIs, suites, components and keyring, for sources.
    sed -n 's/^Types:.*\bdeb\b.*$/Types: deb-src/p; /^Types:/!p' /etc/apt/sources.list.d/debian.sources
  fi
} > "$apt_state/debian-src.sources"
if [ ! -s "$apt_state/debian-src.sources" ]; then
  # A one-line-style system: every Debian "deb" line of this release, for sources.
  grep -hE "^deb[[:space:]].*[[:space:]]$codename([-[:alnum:]]*)?[[:space:]]" /etc/apt/sources.list 2>/dev/null |
    sed 's/^deb[[:space:]]/deb-src /' > "$apt_state/debian-src.list" || true
  [ -s "$apt_state/debian-src.list" ] || { echo "no Debian $codename entry to mirror as deb-src" >&2; exit 1; }
  src_list=(-o "Dir::Etc::SourceList=$apt_state/debian-src.list" -o "Dir::Etc::SourceParts=$apt_state/none")
else
  src_list=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_state")
fi
apt_options=("${src_list[@]}" -o "Dir::State::Lists=$apt_state/lists" -o "Dir::Cache=$apt_state/cache"
             -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=")
# apt's download user cannot write into a private folder of root's.
[ "$(id -u)" -ne 0 ] || apt_options+=(-o "APT::Sandbox::User=root")
echo "-- MinGW dependencies: reading the $codename source indexes"
apt-get "${apt_options[@]}" update -qq

# The upstream tarball of a source package, checked against the hash in its .dsc.
fetch_orig() {  # source package, upstream version -> path of the tarball
  local package=$1 version=$2 uri name size hash
  read -r uri name size hash < <(apt-get "${apt_options[@]}" source --print-uris "$package" |
    grep -E "^'[^']+/${package}_${version}[^']*\.orig\.tar\.[a-z0-9]+'" | tr -d "'")
  [ -n "${uri:-}" ] || { echo "no .orig tarball of $package $version in the indexes" >&2; return 1; }
  /usr/lib/apt/apt-helper "${apt_options[@]}" download-file "$uri" "$work/$name" "$hash" > /dev/null
  echo "$work/$name"
}

unpack() {  # tarball, folder
  mkdir -p "$2"
  tar -xf "$1" -C "$2" --strip-components=1
}

# Autotools packages: static only, into the prefix, finding each other (and the cross sysroot's
# zlib) through pkg-config there.
configure_and_install() {  # folder, configure options...
  local folder=$1
  shift
  (cd "$folder" &&
    PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/$host/lib/pkgconfig PKG_CONFIG_PATH= \
    CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
    ./configure -q --host=$host --prefix="$prefix" --enable-static --disable-shared "$@" > configure.log)
}

step() { echo "-- MinGW dependencies: $1 ($((SECONDS - started)) s)"; }

step "Highway $highway"
(cd "$work" && apt-get "${apt_options[@]}" source -qq highway > highway-source.log 2>&1) ||
  { cat "$work/highway-source.log"; exit 1; }
highway_source=$(find "$work" -maxdepth 1 -type d -name "highway-$highway*" | head -1)
cmake -S "$highway_source" -B "$work/highway-build" -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
  -DHWY_ENABLE_CONTRIB=ON -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_INSTALL=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR= > "$work/highway-cmake.log"
cmake --build "$work/highway-build" -j"$jobs" > /dev/null
cmake --install "$work/highway-build" > /dev/null

step "GoogleTest $googletest"
cmake -S /usr/src/googletest -B "$work/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR= > "$work/googletest-cmake.log"
cmake --build "$work/googletest-build" -j"$jobs" > /dev/null
cmake --install "$work/googletest-build" > /dev/null

step "libpng $libpng"
unpack "$(fetch_orig libpng1.6 "$libpng")" "$work/libpng"
configure_and_install "$work/libpng"
make -C "$work/libpng" -j"$jobs" install > /dev/null

step "FreeType $freetype"
unpack "$(fetch_orig freetype "$freetype")" "$work/freetype"
configure_and_install "$work/freetype" --without-harfbuzz --without-bzip2 --without-png --without-brotli
make -C "$work/freetype" -j"$jobs" install > /dev/null

step "pixman $pixman"
unpack "$(fetch_orig pixman "$pixman")" "$work/pixman"
configure_and_install "$work/pixman" --disable-gtk --disable-libpng
make -C "$work/pixman/pixman" -j"$jobs" install > /dev/null
make -C "$work/pixman" install-pkgconfigDATA > /dev/null

step "Cairo $cairo"
unpack "$(fetch_orig cairo "$cairo")" "$work/cairo"
configure_and_install "$work/cairo" --enable-win32 --enable-ft --disable-fc --enable-png \
  --disable-xlib --disable-xlib-xrender --disable-xcb --disable-gobject --disable-script --disable-ps \
  --disable-pdf --disable-svg --disable-interpreter --disable-trace --disable-full-testing
make -C "$work/cairo/src" -j"$jobs" install > /dev/null

# pkg-config and libtool files name their prefix; CMake's package files find theirs by location.
{ grep -rlF --include="*.pc" --include="*.la" --include="*.cmake" "$prefix" "$prefix" || true; } |
  xargs -r sed -i "s|$prefix|$final_prefix|g"
touch "$prefix/.complete"
rm -rf "$final_prefix"
mv "$prefix" "$final_prefix"
step "done"
echo "$final_prefix"
