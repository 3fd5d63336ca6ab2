#!/usr/bin/env bash
# Runs a test program of the region overlay (through with-x-hands.sh) on screens unlike the test
# run's own: a 16-bit X display at 96 DPI, and a 24-bit one at 144 DPI. Each runs on a private
# Xvfb (scripts/with-wine.sh) in a Wine prefix beside the one given, at its DPI
# (scripts/with-wine-dpi.sh), made once and kept: Wine takes the display's depth from the X
# server and the DPI from the prefix's registry. The test program is told both
# (TARMIKON_EXPECTED_DEPTH, TARMIKON_EXPECTED_DPI) and checks that it got them.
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
    TARMIKON_SCREEN=$screen TARMIKON_EXPECTED_DEPTH=${screen##*x} TARMIKON_EXPECTED_DPI=$dpi \
        WINEPREFIX=$prefix "$root/scripts/with-wine.sh" \
        "$root/scripts/with-wine-dpi.sh" "$dpi" \
        "$here/with-x-hands.sh" "$root/scripts/wine-run.sh" "$@"
}

run 1280x1024x16 96 "$@"
run 1280x1024x24 144 "$@"
