#!/usr/bin/env bash
# Runs a test that drives the X display as a person would: real pointer and key input through
# xdotool, and pictures of the whole X screen through xwd, done here outside Wine on request.
# The test gets a folder in TARMIKON_X_HANDS_DIR (a Unix path); it writes one request at a time
# into "request" (its arguments one per line, first "xdotool" or "xwd") and waits for "answer",
# which holds the command's exit status and its output. "xwd FILE" writes the root window's
# picture to FILE; "xclip" answers with the X clipboard's text (UTF-8).
#
# usage: with-x-hands.sh COMMAND [ARGUMENT...]
set -uo pipefail
folder=$(mktemp -d)
command_pid=""
cleanup() {
    [ -n "$command_pid" ] && kill "$command_pid" 2>/dev/null && wait "$command_pid" 2>/dev/null
    rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# Short waits without starting a process: a read with a timeout on a pipe of our own.
mkfifo "$folder/tick"
exec 4<>"$folder/tick"

export TARMIKON_X_HANDS_DIR=$folder
"$@" &
command_pid=$!
while kill -0 "$command_pid" 2>/dev/null; do
    if [ -e "$folder/request" ]; then
        mapfile -t words <"$folder/request"
        rm -f "$folder/request"
        status=0
        case "${words[0]:-}" in
            xdotool) out=$(timeout 20 xdotool "${words[@]:1}" 2>&1) || status=$? ;;
            xwd) out=$(timeout 20 xwd -root -silent -out "${words[1]:-}" 2>&1) || status=$? ;;
            xclip) out=$(timeout 20 xclip -o -selection clipboard -t UTF8_STRING 2>&1) || status=$? ;;
            *) out="unknown request ${words[0]:-}" status=2 ;;
        esac
        printf '%s\n%s\n' "$status" "$out" >"$folder/answer.tmp"
        mv "$folder/answer.tmp" "$folder/answer"
    fi
    read -r -t 0.005 -u 4 || true
done
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
