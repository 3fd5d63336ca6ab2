#!/usr/bin/env bash
# Builds a static libpng for mingw-w64 from Debian's libpng1.6 source package, with Debian's
# patch series applied, into /opt/tarmikon-deps/mingw64. The version and checksums are pinned.
set -euo pipefail
source "$(dirname "$0")/debian-source.sh"

version=1.6.39-2+deb12u5
upstream=1.6.39
prefix=$deps_prefix
stamp="$prefix/.libpng-$version"
declare -A sha256=(
    ["libpng1.6_${version}.dsc"]=7b86211030a34deb6b0a2cd7e1d9db0fe92443fd30cab537fb89b1e7f7c9f188
    ["libpng1.6_${upstream}.orig.tar.gz"]=a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441
    ["libpng1.6_${version}.debian.tar.xz"]=ab14906eda9fddf14cbb1e589b9ba7439c22e233dc3c5e3cf9356c9625565a82
)

[ -f "$stamp" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
debian_source libpng1.6 "$version" libp/libpng1.6
cd src

cmake -S . -B build -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix \
    -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres \
    -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32 \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include >cmake.log 2>&1 || { cat cmake.log; exit 1; }
cmake --build build >build.log 2>&1 || { tail -50 build.log; exit 1; }
as_root cmake --install build >/dev/null
as_root touch "$stamp"
echo "setup: libpng $version for mingw-w64 installed in $prefix"
