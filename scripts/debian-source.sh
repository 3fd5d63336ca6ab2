# Shared by the scripts that build a library for mingw-w64 from Debian's own source package.
# Source it, then:
#
#   as_root COMMAND...                      runs COMMAND as root (sudo when not root)
#   debian_source PACKAGE VERSION POOL-DIR  in the current folder: downloads the source package
#                                           PACKAGE=VERSION (from the pool folder POOL-DIR, e.g.
#                                           libp/libpng1.6, when the suite has moved on), checks
#                                           every file against the associative array `sha256`
#                                           (file name -> SHA-256) and unpacks it into ./src with
#                                           Debian's patch series applied
#
#   mingw_cmake_build NAME CMAKE-OPTION...  in ./src: configures a CMake project for mingw-w64
#                                           (static, Release, installed into the prefix) with
#                                           the given options, builds and installs it; the logs
#                                           are shown only when a step fails
#
# TARMIKON_DEPS_PREFIX: where the libraries go (default /opt/tarmikon-deps/mingw64).

deps_prefix=${TARMIKON_DEPS_PREFIX:-/opt/tarmikon-deps/mingw64}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

debian_source() {
    local package=$1 version=$2 pool=$3 f
    # Debian's source archive, from the same mirror as the binary packages.
    local src_list=/etc/apt/sources.list.d/tarmikon-deb-src.sources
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
    if ! apt-get source --download-only "$package=$version" >apt-source.log 2>&1; then
        # The suite has moved on to a newer revision: take the pinned files from the pool.
        for f in "${!sha256[@]}"; do
            curl -fsSLO "http://deb.debian.org/debian/pool/main/$pool/$f"
        done
    fi
    for f in "${!sha256[@]}"; do
        echo "${sha256[$f]}  $f" | sha256sum -c --quiet - || return 1
    done
    dpkg-source --no-check -x "${package}_${version}.dsc" src >/dev/null || return 1
    # dpkg-source applies the patch series; make sure it did.
    if [ -f src/debian/patches/series ] && [ -z "$(ls src/.pc 2>/dev/null)" ]; then
        (cd src && QUILT_PATCHES=debian/patches quilt push -a -q) || return 1
    fi
}

mingw_cmake_build() {
    local name=$1
    shift
    (
        cd src &&
            cmake -S . -B build -G Ninja \
                -DCMAKE_SYSTEM_NAME=Windows \
                -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix \
                -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix \
                -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres \
                -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32 \
                -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
                -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
                -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps_prefix" \
                -DBUILD_SHARED_LIBS=OFF "$@" >cmake.log 2>&1 || { cat cmake.log; exit 1; }
        cmake --build build >build.log 2>&1 || { tail -50 build.log; exit 1; }
        as_root cmake --install build >/dev/null
    ) || { echo "setup: building $name for mingw-w64 failed" >&2; return 1; }
}
