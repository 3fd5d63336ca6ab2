#!/usr/bin/env bash
# Shot-to-link benchmark: for a 1920x1080 and a 3840x2160 screen, runs bench/shot_to_link_bench
# (see its header comment) under Wine on a private Xvfb of that size with real screen content
# (bench/with-x-desktop.sh), beside the stand-in hosting services on loopback
# (tests/services/with-standin.sh): the shot's way to the link step by step and through the
# upload window, against the floor (BitBlt alone + PNG floor + curl posting the same PNG to the
# same stand-in endpoint), several rounds side by side; then the peak memory of one shot, in
# fresh processes. curl runs here, outside Wine, when the program asks for it.
# Builds what it needs: the Windows program in <build>/win64 (the win64 preset) and the stand-in
# host in <build>/native (the bench preset with clang: optimised, no sanitizers); the Wine prefix
# is <build>/prefix.
# Usage: bench/shot_to_link_bench.sh [rounds, default 5] [sizes, default "1920x1080 3840x2160"]
# (SHOT_TO_LINK_BUILD=<folder> sets <build>, default build/shot-to-link.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Inside the X server, the Wine prefix and the stand-in: curl on request, the program's runs.
if [ "${1:-}" = "--inside" ]; then
    bench=$2 work=$3 rounds=$4
    port=$(tr ' ' '\n' <<<"$TARMIKON_STANDIN_PORTS" | sed -n 's/^habreffect=//p')
    url="http://127.0.0.1:$port/upload.php"
    exchange=$(mktemp -d "$work/exchange.XXXXXX")
    answer_pid=""
    bench_pid=""
    cleanup() {
        set +e
        for pid in $bench_pid $answer_pid; do
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        done
        rm -rf "$exchange"
    }
    trap cleanup EXIT
    # Waits a moment without starting a process: a read with a timeout on a pipe of our own.
    mkfifo "$exchange/tick"
    exec 4<>"$exchange/tick"
    # Answers the program's requests (see ScriptSide in shot_to_link_bench.cpp).
    answer_requests() {
        while true; do
            if [ -e "$exchange/request" ]; then
                local kind number out
                read -r kind number <"$exchange/request"
                rm -f "$exchange/request"
                if [ "$kind" = curl ]; then
                    # The program's form: one file field "file" of image/png, HTTP/1.0.
                    if out=$(curl -sS --http1.0 -H 'Expect:' -o "$exchange/reply.html" \
                        -w '%{http_code} %{time_total}' \
                        -F "file=@$exchange/round.png;filename=temp~png.tk;type=image/png" \
                        "$url" 2>&1) && [ "${out%% *}" = 200 ] &&
                        grep -q 'readonly="readonly" value="http://' "$exchange/reply.html"; then
                        echo "ok ${out#* }" >"$exchange/result.new"
                    else
                        echo "failed $out" >"$exchange/result.new"
                    fi
                elif [ "$kind" = reset ] &&
                    out=$(echo 5 2>&1 >"/proc/$(<"$exchange/pid")/clear_refs"); then
                    echo ok >"$exchange/result.new"
                else
                    echo "failed $kind: $out" >"$exchange/result.new"
                fi
                mv "$exchange/result.new" "$exchange/result-$number"
            fi
            read -r -t 0.01 -u 4 || true
        done
    }
    answer_requests &
    answer_pid=$!
    # The program in the background, so that the answers can name its process.
    run() {
        wine "$bench" "$1" "$exchange" "${@:2}" &
        bench_pid=$!
        echo "$bench_pid" >"$exchange/pid"
        wait "$bench_pid"
        bench_pid=""
    }
    echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
    run time "$rounds"
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
    for part in window steps floor; do
        run peak "$part"
    done
    exit 0
fi

rounds=${1:-5}
sizes=${2:-"1920x1080 3840x2160"}
build=${SHOT_TO_LINK_BUILD:-$root/build/shot-to-link}
mkdir -p "$build/work"
log="$build/work/build.log"
if ! { cmake --preset win64 -B "$build/win64" &&
    cmake --build "$build/win64" -j2 --target shot_to_link_bench &&
    cmake --preset bench -B "$build/native" -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ &&
    cmake --build "$build/native" -j2 --target standin_hosts; } >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi

for size in $sizes; do
    echo "== $size"
    TARMIKON_SCREEN=${size}x24 WINEPREFIX=$build/prefix "$root/scripts/with-wine.sh" \
        "$root/bench/with-x-desktop.sh" \
        "$root/tests/services/with-standin.sh" "$build/native/tools/standin_hosts/standin_hosts" \
        -- "$root/bench/shot_to_link_bench.sh" --inside "$build/win64/bench/shot_to_link_bench.exe" "$build/work" "$rounds"
done
