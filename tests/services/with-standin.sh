#!/usr/bin/env bash
# Runs a command beside the stand-in hosting services: starts the native stand-in host STANDIN
# with the given arguments, waits until it listens, exports its ports in TARMIKON_STANDIN_PORTS
# ("ipicture=P imageshack=P radikal=P habreffect=P fastpic=P"), runs the command (a native test,
# or a Windows test through Wine) and stops the stand-in by its pid. The stand-in also stops
# when this script is killed: its standard input is a pipe whose only writer is this script
# (--watch-stdin), and the command does not inherit that writer.
#
# usage: with-standin.sh STANDIN [STANDIN-ARGUMENT...] -- COMMAND [ARGUMENT...]
set -uo pipefail
usage() {
    echo "usage: $0 STANDIN [STANDIN-ARGUMENT...] -- COMMAND [ARGUMENT...]" >&2
    exit 2
}
[ $# -ge 1 ] || usage
standin=$1
shift
arguments=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    arguments+=("$1")
    shift
done
[ $# -ge 2 ] || usage
shift
if [ ! -x "$standin" ]; then
    echo "with-standin: there is no stand-in host at $standin (build the native preset first)" >&2
    exit 2
fi

work=$(mktemp -d)
pid=""
command_pid=""
stop() {
    if [ -n "$1" ]; then
        kill "$1" 2>/dev/null
        wait "$1" 2>/dev/null
    fi
}
cleanup() {
    exec 3>&-
    stop "$command_pid"
    stop "$pid"
    if [ -n "$work" ]; then
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Read-write, so that opening it does not wait for the reader. What the stand-in says goes to
# standard error, beside the command's output.
mkfifo "$work/stdin"
exec 3<>"$work/stdin"
"$standin" "${arguments[@]}" --watch-stdin --ready-file "$work/ready" \
    <"$work/stdin" >&2 3>&- &
pid=$!

for _ in $(seq 300); do
    [ -s "$work/ready" ] && break
    if ! kill -0 "$pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ ! -s "$work/ready" ]; then
    echo "with-standin: the stand-in host did not get ready" >&2
    exit 1
fi
ready=$(head -n1 "$work/ready")
export TARMIKON_STANDIN_PORTS=${ready#standin_hosts ready }
# Both ends of the pipe are open: nothing is left behind even when this script is killed.
rm -rf "$work"
work=""

# In the background, so that a signal to this script is handled at once (the trap then stops
# the command and the stand-in), not when the command ends.
"$@" 3>&- &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
