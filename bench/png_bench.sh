#!/usr/bin/env bash
# PNG encoding benchmark on real screen content: for a 1920x1080 and a 3840x2160 screen, starts a
# private Xvfb of that size, puts X programs on it (bench/with-x-desktop.sh: xterms with text,
# xclock, xlogo, xeyes), dumps the root window with xwd, turns the dump into a 32-bit BMP (as a
# full-screen hand-off bitmap) and runs png_bench on it: PngImage against the Sub + deflate
# floor, best of several rounds side by side, and the peak memory of one encode in separate
# processes. The machine's load average is printed around each timing: on a shared machine,
# compare CPU times.
# Needs xvfb, xterm, x11-apps and fonts (scripts/setup.sh installs them).
# Usage: bench/png_bench.sh [build dir, default build/bench] [rounds, default 5]
# (PNG_BENCH=<path of a built png_bench> skips the build.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
rounds=${2:-5}

work="$build/png-bench"
mkdir -p "$work"
# PNG_BENCH names an already built png_bench instead.
if [ -z "${PNG_BENCH:-}" ] && ! { cmake --preset bench -B "$build" && cmake --build "$build" -j2 --target png_bench; } \
    >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
fi
bench=${PNG_BENCH:-$build/bench/png_bench}

pids=()
stop_all() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
trap stop_all EXIT

screenshot() {  # size, output .xwd
    local size=$1 out=$2 display_file
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$display_file" ] && break
        sleep 0.1
    done
    [ -s "$display_file" ] || { echo "png_bench.sh: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$display_file")"
    rm -f "$display_file"

    "$root/bench/with-x-desktop.sh" xwd -root -silent -out "$out"
    stop_all
}

for size in 1920x1080 3840x2160; do
    echo "== $size"
    screenshot "$size" "$work/screen-$size.xwd"
    "$bench" xwd-to-bmp "$work/screen-$size.xwd" "$work/screen-$size.bmp"
    echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
    "$bench" time "$work/screen-$size.bmp" "$work" "$rounds"
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
    "$bench" peak "$work/screen-$size.bmp" "$work/peak.png" move
    "$bench" peak "$work/screen-$size.bmp" "$work/peak.png" copy
done
