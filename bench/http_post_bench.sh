#!/usr/bin/env bash
# Multipart post benchmark: posts a 64 MiB file (and a 1 MiB one, for the memory comparison) as a
# multipart file part to a loopback sink, with the HTTP object (http_post_bench post) and with
# curl -F, alternating, several rounds; prints the median throughput of each, their ratio (target:
# the HTTP object at least 0.9 of curl) and each client's peak RSS for both file sizes (target: the
# HTTP object's peak independent of the file size).
# Usage: bench/http_post_bench.sh [build dir, default build/bench] [rounds, default 7]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
rounds=${2:-7}

work="$build/http-post-bench"
mkdir -p "$work"
if ! { cmake --preset bench -B "$build" && cmake --build "$build" -j2 --target http_post_bench; } \
    >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
fi
bench=$build/bench/http_post_bench

sink_pid=""
cleanup() {
    if [ -n "$sink_pid" ]; then
        kill "$sink_pid" 2>/dev/null || true
        wait "$sink_pid" 2>/dev/null || true
    fi
    rm -f "$work/file-1m.bin" "$work/file-64m.bin"
}
trap cleanup EXIT

head -c $((1 << 20)) /dev/urandom >"$work/file-1m.bin"
head -c $((64 << 20)) /dev/urandom >"$work/file-64m.bin"

"$bench" sink >"$work/sink.out" &
sink_pid=$!
for _ in $(seq 100); do
    grep -q '^port ' "$work/sink.out" 2>/dev/null && break
    sleep 0.05
done
port=$(awk '/^port /{print $2}' "$work/sink.out")
[ -n "$port" ] || { echo "http_post_bench: the sink did not start" >&2; exit 1; }
url="http://127.0.0.1:$port/upload"

now_ns() { date +%s%N; }

# run_client <ours|curl> <file>: prints "<seconds> <peak rss KiB>", wall time of the whole process.
run_client() {
    local start end
    start=$(now_ns)
    if [ "$1" = ours ]; then
        /usr/bin/time -f %M -o "$work/rss" "$bench" post "$url" "$2" >"$work/ours.out"
        grep -q "reply \"received " "$work/ours.out"
    else
        /usr/bin/time -f %M -o "$work/rss" curl -sS -o "$work/curl.out" \
            -F uploading=1 -F "file=@$2;type=application/octet-stream" "$url"
        grep -q '^received ' "$work/curl.out"
    fi
    end=$(now_ns)
    echo "$(awk -v d=$((end - start)) 'BEGIN{printf "%.6f", d / 1e9}') $(tail -n1 "$work/rss")"
}

median() { sort -g | awk '{a[NR]=$1} END{print a[int((NR + 1) / 2)]}'; }

mib=64
: >"$work/ours.times"
: >"$work/curl.times"
for round in $(seq "$rounds"); do
    read -r ours_s ours_rss < <(run_client ours "$work/file-64m.bin")
    read -r curl_s curl_rss < <(run_client curl "$work/file-64m.bin")
    echo "$ours_s" >>"$work/ours.times"
    echo "$curl_s" >>"$work/curl.times"
    printf 'round %d: HTTP object %.3f s, curl %.3f s\n' "$round" "$ours_s" "$curl_s"
done
ours_64_rss=$ours_rss
curl_64_rss=$curl_rss
read -r _ ours_1_rss < <(run_client ours "$work/file-1m.bin")
read -r _ curl_1_rss < <(run_client curl "$work/file-1m.bin")

ours_med=$(median <"$work/ours.times")
curl_med=$(median <"$work/curl.times")
awk -v o="$ours_med" -v c="$curl_med" -v m="$mib" 'BEGIN{
    printf "64 MiB multipart post, median of wall times (process start to reply):\n"
    printf "  HTTP object: %.3f s = %.0f MiB/s\n", o, m / o
    printf "  curl -F:     %.3f s = %.0f MiB/s\n", c, m / c
    printf "  throughput ratio (HTTP object / curl): %.2f (target >= 0.90)\n", c / o
}'
echo "peak RSS (KiB): HTTP object 1 MiB file $ours_1_rss, 64 MiB file $ours_64_rss;" \
    "curl 1 MiB file $curl_1_rss, 64 MiB file $curl_64_rss"
