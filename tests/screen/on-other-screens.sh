#!/usr/bin/env bash
# Runs a test program of the region overlay (through with-x-hands.sh) on screens unlike the test
# run's own: a 16-bit X display at 96 DPI, and a 24-bit one at 144 DPI. Each runs on a private
# Xvfb (scripts/with-wine.sh) in the Wine prefix given, which is kept between runs: Wine takes
# the display from the X server and the DPI from the prefix's registry, set before each run.
#
# usage: on-other-screens.sh WINE-PREFIX TEST-PROGRAM.exe [ARGUMENT...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
prefix=$1
shift

run() {
    local screen=$1 dpi=$2
    shift 2
    echo "== screen ${screen}, ${dpi} DPI"
    TARMIKON_SCREEN=$screen WINEPREFIX=$prefix "$root/scripts/with-wine.sh" bash -c '
        wine reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d "$1" /f \
            >/dev/null 2>&1 || exit 1
        shift
        exec "$@"' run "$dpi" "$here/with-x-hands.sh" "$root/scripts/wine-run.sh" "$@"
}

run 1280x1024x16 96 "$@"
run 1280x1024x24 144 "$@"
