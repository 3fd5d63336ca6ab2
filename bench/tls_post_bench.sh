#!/usr/bin/env bash
# HTTPS post benchmark under Wine: the same 4K screenshot PNG (3840x2160, real X desktop content)
# and a 64 MiB file posted as a multipart file part over TLS to the loopback TLS server of the TLS
# tests (tools/tls_peers, OpenSSL; its "good" kind reads the whole body and answers its size),
# through the HTTP object of the Windows build under Wine (bench/tls_post_bench.cpp, timed in the
# process, after PrepareTls as the program does at its start) and through curl with the test CA
# (curl -F, timed by its own -w), in turns, several rounds; and the TLS handshake alone (connect,
# handshake, certificate check) of both, and the once-per-process load of the TLS library and the
# root certificates under Wine that PrepareTls does. Prints the
# medians and the ratios. Goals: the PNG within 1.3 times curl's time; 64 MiB throughput at least
# 0.5 of curl's.
#
# The test CA is made for the run and trusted inside with-tls-peers.sh's namespace only; the Wine
# prefix is the benchmark's own (build/win64/wineprefix-tls-bench).
#
# Usage: bench/tls_post_bench.sh [rounds, default 7]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --inside ]; then
    work=$2
    rounds=$3
    exe=$root/build/win64/bench/tls_post_bench.exe
    port=$(tr ' ' '\n' <<<"$TARMIKON_TLS_PEERS" | sed -n 's/^good=//p')
    url="https://127.0.0.1:$port/echo"
    ca=$TARMIKON_TLS_CERTS/ca.pem
    median() { sort -g | awk '{a[NR]=$1} END{print a[int((NR + 1) / 2)]}'; }
    ours() {  # file: seconds in the process
        "$root/scripts/wine-run.sh" "$exe" post "$url" "$(winepath -w "$1")" warm 2>&1 |
            awk '/^post /{print $2}'
    }
    theirs() {  # file: seconds by curl's own clock
        curl -sS --cacert "$ca" -H 'Expect:' -F uploading=1 -F "file=@$1;type=image/png" \
            -o /dev/null -w '%{time_total}\n' "$url"
    }
    ours "$work/screen-4k.png" >/dev/null  # warm-up: Wine's first start in the prefix
    theirs "$work/screen-4k.png" >/dev/null
    for file in screen-4k.png file-64m.bin; do
        : >"$work/ours.times"
        : >"$work/curl.times"
        for round in $(seq "$rounds"); do
            o=$(ours "$work/$file")
            c=$(theirs "$work/$file")
            [ -n "$o" ] || { echo "tls_post_bench: the HTTP object's post failed" >&2; exit 1; }
            echo "$o" >>"$work/ours.times"
            echo "$c" >>"$work/curl.times"
            printf '%s round %d: HTTP object %.3f s, curl %.3f s\n' "$file" "$round" "$o" "$c"
        done
        echo "$file $(median <"$work/ours.times") $(median <"$work/curl.times")" >>"$work/results"
    done
    : >"$work/ours.prepare"
    : >"$work/ours.hs"
    : >"$work/curl.hs"
    for round in $(seq "$rounds"); do
        "$root/scripts/wine-run.sh" "$exe" handshake "$url" >"$work/hs.out"
        awk '/^prepare /{print $2}' "$work/hs.out" >>"$work/ours.prepare"
        awk '/^prepare /{print $4}' "$work/hs.out" >>"$work/ours.hs"
        curl -sS --cacert "$ca" -o /dev/null -w '%{time_appconnect}\n' "$url" >>"$work/curl.hs"
    done
    echo "handshake $(median <"$work/ours.hs") $(median <"$work/curl.hs")" >>"$work/results"
    echo "prepare $(median <"$work/ours.prepare")" >>"$work/results"
    exit 0
fi

rounds=${1:-7}
work=$root/build/win64/tls-post-bench
mkdir -p "$work"
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
if ! { cmake --preset native && cmake --build --preset native --target tls_peers &&
    cmake --preset win64 && cmake --build --preset win64 --target tls_post_bench; } \
    >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
fi

# The 4K screenshot: a real X desktop on a private 3840x2160 Xvfb, as PNG.
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -f "$work/file-64m.bin" "$work/screen-4k.xwd"
}
trap cleanup EXIT
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
done
[ -s "$display_file" ] || { echo "tls_post_bench: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n1 "$display_file")" "$root/bench/with-x-desktop.sh" \
    xwd -root -silent -out "$work/screen-4k.xwd"
rm -f "$display_file"
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""
convert "xwd:$work/screen-4k.xwd" "png:$work/screen-4k.png"
head -c $((64 << 20)) /dev/urandom >"$work/file-64m.bin"

: >"$work/results"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
"$root/tools/tls_peers/with-tls-peers.sh" "$root/build/native/tools/tls_peers/tls_peers" -- \
    env WINEPREFIX="$root/build/win64/wineprefix-tls-bench" "$root/scripts/with-wine.sh" \
    "$0" --inside "$work" "$rounds"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

png_bytes=$(stat -c %s "$work/screen-4k.png")
awk -v png="$png_bytes" '
    $1 == "screen-4k.png" { po = $2; pc = $3 }
    $1 == "file-64m.bin"  { bo = $2; bc = $3 }
    $1 == "handshake"     { ho = $2; hc = $3 }
    $1 == "prepare"       { pr = $2 }
    END {
        printf "HTTPS multipart posts to the loopback TLS server, medians:\n"
        printf "  4K screenshot PNG (%.1f MiB): HTTP object under Wine %.3f s, curl %.3f s:" \
               " %.2f x curl (goal <= 1.30)\n", png / 1048576, po, pc, po / pc
        printf "  64 MiB file: HTTP object %.3f s = %.0f MiB/s, curl %.3f s = %.0f MiB/s:" \
               " throughput %.2f of curl (goal >= 0.50)\n", bo, 64 / bo, bc, 64 / bc, bc / bo
        printf "  handshake alone (connect, TLS, certificate check): HTTP object %.1f ms," \
               " curl %.1f ms\n", ho * 1000, hc * 1000
        printf "  once per process, before the first handshake (the program does it on a" \
               " thread at its start): loading TLS and the roots under Wine %.0f ms\n", pr * 1000
    }' "$work/results"
