#!/usr/bin/env bash
# Builds a static libpsl for mingw-w64 from Debian's libpsl source package, with Debian's patch
# series applied and Debian's Public Suffix List (package publicsuffix) built in, into
# /opt/tarmikon-deps/mingw64. No IDNA library is linked: the cookie store asks only about ASCII
# host names, and the built-in list answers those without one. The version and checksums are
# pinned.
set -euo pipefail
source "$(dirname "$0")/debian-source.sh"

version=0.21.2-1
upstream=0.21.2
prefix=$deps_prefix
stamp="$prefix/.libpsl-$version"
suffix_list=/usr/share/publicsuffix/public_suffix_list.dat
declare -A sha256=(
    ["libpsl_${version}.dsc"]=1ddb578f5865a447b11078993cef2138107c82f8590ec2516af6f9970a2d4e0f
    ["libpsl_${upstream}.orig.tar.xz"]=11e34380f2c81d6e72c710464aae3b680df4ddcc1007826c630fb03c7ca6aa54
    ["libpsl_${version}.debian.tar.xz"]=78327367c83ce2dc6a8404f479a7589eacb0266f1d4a25619d5f6f00f98ab7b6
)

[ -f "$stamp" ] && exit 0

if [ ! -f "$suffix_list" ]; then
    echo "setup: $suffix_list is missing (Debian package publicsuffix)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
debian_source libpsl "$version" libp/libpsl
cd src

cat >mingw64.cross <<'CROSS'
[binaries]
c = 'x86_64-w64-mingw32-gcc-posix'
ar = 'x86_64-w64-mingw32-ar'
strip = 'x86_64-w64-mingw32-strip'
windres = 'x86_64-w64-mingw32-windres'
pkg-config = 'false'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
CROSS

# The list is compiled in by the package's own generator, run with Debian's python3.
meson setup build --cross-file mingw64.cross --prefix="$prefix" --buildtype=release \
    --default-library=static -Druntime=no -Dbuiltin=true -Ddocs=false \
    -Dpsl_file="$suffix_list" >meson.log 2>&1 || { cat meson.log; exit 1; }
# Only the library and its header: the package's command-line tool does not build for mingw-w64.
ninja -C build src/libpsl.a >build.log 2>&1 || { tail -50 build.log; exit 1; }
as_root meson install -C build --no-rebuild --tags devel >install.log 2>&1 || {
    cat install.log
    exit 1
}
as_root touch "$stamp"
echo "setup: libpsl $version for mingw-w64 installed in $prefix"
