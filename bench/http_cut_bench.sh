#!/usr/bin/env bash
# How soon a cut ends a waiting request (the close of the upload window cuts its job this way):
# builds http_cut_bench in the bench preset and runs it inside a namespace whose name server
# never answers (tests/upload/http/with-silent-name-server.sh). Prints the median and the slowest
# time from the cut to the request's end, for a held reply and for a host-name lookup. Goal: well
# under 100 ms for both (a person closing the window sees it at once); the tests' own bounds
# only tell a cut from the time-outs.
# Usage: bench/http_cut_bench.sh [build dir, default build/bench] [rounds, default 20]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
rounds=${2:-20}
mkdir -p "$build"
if ! { cmake --preset bench -B "$build" && cmake --build "$build" -j2 --target http_cut_bench; } \
    >"$build/http-cut-bench-build.log" 2>&1; then
    cat "$build/http-cut-bench-build.log" >&2
    exit 1
fi
"$root/tests/upload/http/with-silent-name-server.sh" "$build/bench/http_cut_bench" "$rounds"
