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

# A private X server on a free display number, and a Wine prefix of our own.
xvfb_pid=""
cleanup() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    true
}
trap cleanup EXIT
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$display_file")"
rm -f "$display_file"
export WINEPREFIX=$root/build/win64/wineprefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi

ctest --preset win64 2>&1 | tee "$win_log"
win_rc=${PIPESTATUS[0]}

totals() { grep -E "tests passed|No tests were found" "$1" | tail -n1; }
echo
echo "== totals =="
echo "native: $(totals "$native_log")"
echo "win64:  $(totals "$win_log")"
[ "$native_rc" -eq 0 ] && [ "$win_rc" -eq 0 ]
