#!/usr/bin/env bash
# Runs a test that drives the X server from outside Wine: real input with xdotool, the X
# clipboard read with xclip. A Wine process cannot start a Unix program and wait for it, so the
# test writes a request (one argument a line, the first "xdotool" or "xclip") as "request" into
# the folder TARMIKON_X_DRIVER_DIR (a Unix path); this script runs it and writes its output as
# "reply". Nothing else is run, and no shell sees the arguments.
#
# usage: with-x-driver.sh COMMAND [ARGUMENT...]
set -uo pipefail
folder=$(mktemp -d)
command_pid=""
cleanup() {
    [ -n "$command_pid" ] && kill "$command_pid" 2>/dev/null && wait "$command_pid" 2>/dev/null
    rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

export TARMIKON_X_DRIVER_DIR=$folder
"$@" &
command_pid=$!
while kill -0 "$command_pid" 2>/dev/null; do
    if [ -e "$folder/request" ] && [ ! -e "$folder/reply" ]; then
        mapfile -t arguments <"$folder/request"
        rm -f "$folder/request"
        case "${arguments[0]:-}" in
        xdotool | xclip)
            timeout 10 "${arguments[@]}" >"$folder/reply.tmp" 2>/dev/null
            ;;
        *)
            echo "with-x-driver: refused ${arguments[0]:-nothing}" >"$folder/reply.tmp"
            ;;
        esac
        mv "$folder/reply.tmp" "$folder/reply"
    fi
    sleep 0.02
done
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
