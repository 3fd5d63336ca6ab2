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
mingw_cmake_build PCRE2 \
    -DBUILD_STATIC_LIBS=ON \
    -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
    -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_SUPPORT_UNICODE=ON \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
    -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF \
    -DPCRE2_SUPPORT_LIBREADLINE=OFF
as_root touch "$stamp"
echo "setup: PCRE2 $version for mingw-w64 installed in $prefix"
