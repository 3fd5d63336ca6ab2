#!/usr/bin/env bash
# Region overlay frame time: for a 1920x1080 and a 3840x2160 screen, runs
# bench/overlay_frame_bench (see its header comment) under Wine on a private Xvfb of that size:
# the overlay's frame time while dragging against a full-screen copy per move, in turns, and the
# time from the region shot's start to the first veiled frame.
# Builds the benchmark in the win64 build (build/win64, or OVERLAY_FRAME_BUILD); the Wine prefix
# is <build>/prefix-overlay-bench.
# Usage: bench/overlay_frame_bench.sh [rounds, default 5] [moves per round, default 40]
#        [sizes, default "1920x1080 3840x2160"]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
moves=${2:-40}
sizes=${3:-"1920x1080 3840x2160"}
build=${OVERLAY_FRAME_BUILD:-$root/build/win64}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset win64 -B "$build" >/dev/null
fi
cmake --build "$build" --target overlay_frame_bench >/dev/null

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
for size in $sizes; do
    echo "== $size"
    TARMIKON_SCREEN=${size}x24 WINEPREFIX=$build/prefix-overlay-bench \
        "$root/scripts/with-wine.sh" wine "$build/bench/overlay_frame_bench.exe" "$rounds" "$moves"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
