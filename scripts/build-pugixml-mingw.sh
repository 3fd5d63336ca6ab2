#!/usr/bin/env bash
# Builds a static pugixml for mingw-w64 from Debian's pugixml source package, with Debian's
# patches applied, into /opt/tarmikon-deps/mingw64. The version and checksums are pinned.
set -euo pipefail
source "$(dirname "$0")/debian-source.sh"

version=1.13-0.2
upstream=1.13
prefix=$deps_prefix
stamp="$prefix/.pugixml-$version"
declare -A sha256=(
    ["pugixml_${version}.dsc"]=f0ef481b50b6d01b04269fe109a2cace8d9dad6f6eb089f1c9aac5a0913aa7c2
    ["pugixml_${upstream}.orig.tar.gz"]=5c5ad5d7caeb791420408042a7d88c2c6180781bf218feca259fd9d840a888e1
    ["pugixml_${version}.debian.tar.xz"]=15ad5e40790d0155f6d4d55b7dd382974264d04e328de800a65e9fa5d5e8fb5d
)

[ -f "$stamp" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
debian_source pugixml "$version" p/pugixml
mingw_cmake_build pugixml \
    -DPUGIXML_BUILD_TESTS=OFF
as_root touch "$stamp"
echo "setup: pugixml $version for mingw-w64 installed in $prefix"
