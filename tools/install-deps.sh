#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Orvalline need, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  libcairo2-dev librsvg2-dev libfreetype-dev libfontconfig-dev fonts-roboto-unhinted
  libx11-dev libxext-dev libxtst-dev xvfb xauth openbox xdotool x11-utils
  libcurl4-openssl-dev libproxy-dev ca-certificates openssl python3
  libsndfile1-dev
  libhwy-dev
  ardour
  lv2-dev lilv-utils liblilv-dev sordi
  lsp-plugins-lv2 ardour-lv2-plugins
  help2man cmark-gfm lintian
  qtractor jackd2 wmctrl imagemagick libasound2-dev sox python3-numpy libjsoncpp25
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64 dpkg-dev
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
