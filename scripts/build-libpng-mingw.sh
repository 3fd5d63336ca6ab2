#!/usr/bin/env bash
# Builds a static libpng for mingw-w64 from Debian's libpng1.6 source package, with Debian's
# patch series applied, into /opt/tarmikon-deps/mingw64. The version and checksums are pinned.
set -euo pipefail

version=1.6.39-2+deb12u5
upstream=1.6.39
prefix=/opt/tarmikon-deps/mingw64
stamp="$prefix/.libpng-$version"
declare -A sha256=(
    ["libpng1.6_${version}.dsc"]=7b86211030a34deb6b0a2cd7e1d9db0fe92443fd30cab537fb89b1e7f7c9f188
    ["libpng1.6_${upstream}.orig.tar.gz"]=a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441
    ["libpng1.6_${version}.debian.tar.xz"]=ab14906eda9fddf14cbb1e589b9ba7439c22e233dc3c5e3cf9356c9625565a82
)

[ -f "$stamp" ] && exit 0

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Debian's source archive, from the same mirror as the binary packages.
src_list=/etc/apt/sources.list.d/tarmikon-deb-src.sources
if [ ! -f "$src_list" ]; then
    as_root tee "$src_list" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    as_root apt-get update -qq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
if ! apt-get source --download-only "libpng1.6=$version" >apt-source.log 2>&1; then
    # The suite has moved on to a newer revision: take the pinned files from the pool.
    for f in "${!sha256[@]}"; do
        curl -fsSLO "http://deb.debian.org/debian/pool/main/libp/libpng1.6/$f"
    done
fi
for f in "${!sha256[@]}"; do
    echo "${sha256[$f]}  $f" | sha256sum -c --quiet -
done
dpkg-source --no-check -x "libpng1.6_${version}.dsc" src >/dev/null
cd src
# dpkg-source applies the patch series; make sure it did.
if [ -f debian/patches/series ] && [ -z "$(ls .pc 2>/dev/null)" ]; then
    QUILT_PATCHES=debian/patches quilt push -a -q
fi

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
