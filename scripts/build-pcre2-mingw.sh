#!/usr/bin/env bash
# Builds a static PCRE2 (8-bit library only, JIT off) for mingw-w64 from Debian's pcre2 source
# package, with Debian's patches applied, into /opt/tarmikon-deps/mingw64. The version and
# checksums are pinned.
set -euo pipefail
source "$(dirname "$0")/debian-source.sh"

version=10.42-1
upstream=10.42
prefix=$deps_prefix
stamp="$prefix/.pcre2-$version"
declare -A sha256=(
    ["pcre2_${version}.dsc"]=726dafe7a8d07332d4df61edf23f384ddb158b2b263846273d1103b6b9a7c176
    ["pcre2_${upstream}.orig.tar.gz"]=c33b418e3b936ee3153de2c61cc638e7e4fe3156022a5c77d0711bcbb9d64f1f
    ["pcre2_${version}.diff.gz"]=8267c3acacb04e8a077235f676187393e295443fc16ff46ddbe5f6476879c8cb
)

[ -f "$stamp" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
debian_source pcre2 "$version" p/pcre2
cd src

cmake -S . -B build -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix \
    -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres \
    -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32 \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
    -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
    -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_SUPPORT_UNICODE=ON \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
    -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF \
    -DPCRE2_SUPPORT_LIBREADLINE=OFF >cmake.log 2>&1 || { cat cmake.log; exit 1; }
cmake --build build >build.log 2>&1 || { tail -50 build.log; exit 1; }
as_root cmake --install build >/dev/null
as_root touch "$stamp"
echo "setup: PCRE2 $version for mingw-w64 installed in $prefix"
