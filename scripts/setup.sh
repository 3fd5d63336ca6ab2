#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing Tarmikon, and builds
# libpng and libpsl for mingw-w64 from Debian's own source packages. Idempotent: a second run
# only checks.
# Needs root (or sudo) for apt-get.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

packages=(
    build-essential cmake ninja-build pkg-config git ca-certificates curl python3
    clang libclang-rt-14-dev clang-format
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
    wine wine64 xvfb trayer xdotool xclip x11-utils x11-xserver-utils
    zlib1g-dev libpng-dev libpsl-dev publicsuffix meson python3
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libpcre2-dev libcpp-httplib-dev pngcheck
    nlohmann-json3-dev libpugixml-dev
    dpkg-dev quilt xz-utils util-linux locales
    xterm x11-apps xfonts-base fonts-dejavu-core
    openbox imagemagick x11vnc novnc websockify python3
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
fi

# The Russian locale, for tests of the texts and formats of a Russian-language system.
if ! locale -a 2>/dev/null | grep -i '^ru_RU\.utf-\?8$' >/dev/null; then
    as_root sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null
fi

"$here/build-libpng-mingw.sh"
"$here/build-libpsl-mingw.sh"
"$here/build-pcre2-mingw.sh"
"$here/build-pugixml-mingw.sh"
