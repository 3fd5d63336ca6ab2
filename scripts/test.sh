#!/usr/bin/env bash
# Runs every test: installs what is missing, builds both presets, runs CTest natively (ASan +
# UBSan) and for win64 under Wine on a private Xvfb, then prints the totals of both runs.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh" || exit 1

build() {
    cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -- -k 0
}
build native || { echo "test: native build failed"; exit 1; }
build win64 || { echo "test: win64 build failed"; exit 1; }

native_log=$root/build/native/ctest.log
win_log=$root/build/win64/ctest.log

ctest --preset native 2>&1 | tee "$native_log"
native_rc=${PIPESTATUS[0]}

# Each desktop test's Wine prefix goes once the test has passed (tests/desktop/desktop.sh):
# together they would hold some 14 GB of the disk.
TARMIKON_DROP_PREFIXES=1 WINEPREFIX=$root/build/win64/wineprefix "$root/scripts/with-wine.sh" \
    ctest --preset win64 2>&1 | tee "$win_log"
win_rc=${PIPESTATUS[0]}

totals() { grep -E "tests passed|No tests were found" "$1" | tail -n1; }
echo
echo "== totals =="
echo "native: $(totals "$native_log")"
echo "win64:  $(totals "$win_log")"
[ "$native_rc" -eq 0 ] && [ "$win_rc" -eq 0 ]
