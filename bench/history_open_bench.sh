#!/usr/bin/env bash
# Opening a large history: runs bench/history_open_bench (see its header comment) under Wine on a
# private Xvfb: the time to the first screen of lines, to the sideways extent, the longest message
# of the window's thread meanwhile, and the peak memory the showing adds against the file's size.
# Builds the benchmark in the win64 build (build/win64, or HISTORY_OPEN_BUILD); the Wine prefix
# is <build>/prefix-history-bench.
# Usage: bench/history_open_bench.sh [megabytes, default 100] [rounds, default 3]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
megabytes=${1:-100}
rounds=${2:-3}
build=${HISTORY_OPEN_BUILD:-$root/build/win64}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset win64 -B "$build" >/dev/null
fi
cmake --build "$build" --target history_open_bench >/dev/null

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
WINEPREFIX=$build/prefix-history-bench \
    "$root/scripts/with-wine.sh" wine "$build/bench/history_open_bench.exe" "$megabytes" "$rounds"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
