#!/usr/bin/env bash
# Runs a test that wants the X clipboard read back from outside Wine. The test gets a folder in
# TARMIKON_CLIPBOARD_DIR (a Unix path); when it has put something on the clipboard it creates
# "ready" there and waits; this script then reads the X clipboard with xclip into
# "clipboard.txt" and the test compares it.
#
# usage: with-x-clipboard.sh COMMAND [ARGUMENT...]
set -uo pipefail
folder=$(mktemp -d)
command_pid=""
cleanup() {
    [ -n "$command_pid" ] && kill "$command_pid" 2>/dev/null && wait "$command_pid" 2>/dev/null
    rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

export TARMIKON_CLIPBOARD_DIR=$folder
"$@" &
command_pid=$!
while kill -0 "$command_pid" 2>/dev/null; do
    if [ -e "$folder/ready" ] && [ ! -e "$folder/clipboard.txt" ]; then
        timeout 10 xclip -o -selection clipboard -t UTF8_STRING >"$folder/clipboard.tmp" 2>&1
        mv "$folder/clipboard.tmp" "$folder/clipboard.txt"
    fi
    sleep 0.1
done
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
