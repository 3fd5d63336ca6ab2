#!/usr/bin/env bash
# Runs a command on a desktop of real screen content: puts X programs on the X server of
# $DISPLAY (xterms with anti-aliased text in light and dark schemes, some with coloured
# listings, across the screen; a text window in a proportional font; xclock, xlogo and xeyes on
# the right), gives them time to draw, runs the command, and stops exactly the programs it
# started. The benchmarks use it to capture pictures like a real desktop's.
# Needs xterm, x11-apps, x11-utils and fonts (scripts/setup.sh installs them).
#
# usage: with-x-desktop.sh COMMAND [ARGUMENT...]
set -uo pipefail
if [ $# -lt 1 ] || [ -z "${DISPLAY:-}" ]; then
    echo "usage: DISPLAY=... $0 COMMAND [ARGUMENT...]" >&2
    exit 2
fi
width=$(xwininfo -root | awk '/^ *Width:/{print $2}')
if [ -z "$width" ]; then
    echo "with-x-desktop: cannot read the size of display $DISPLAY" >&2
    exit 1
fi

pids=()
command_pid=""
cleanup() {
    for pid in $command_pid "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in $command_pid "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

schemes=("white black" "#1e1e1e #d4d4d4" "#fdf6e3 #657b83" "black #33ff66")
column=0
for ((x = 10; x + 700 < width; x += 720)); do
    scheme=(${schemes[$((column % 4))]})
    xterm -fa 'DejaVu Sans Mono' -fs 9 -bg "${scheme[0]}" -fg "${scheme[1]}" \
        -geometry 100x$((column % 2 ? 70 : 48))+$x+$((10 + column * 37 % 200)) -e sh -c \
        "ls -l --color=always /usr/lib/x86_64-linux-gnu | head -$((120 + column * 37)); sleep 3600" \
        >/dev/null 2>&1 &
    pids+=($!)
    column=$((column + 1))
done
xterm -fa 'DejaVu Sans' -fs 11 -geometry 90x24+200+560 -e sh -c \
    "cat /usr/share/common-licenses/GPL-3; sleep 3600" >/dev/null 2>&1 &
pids+=($!)
xclock -render -geometry 260x260+$((width - 300))+40 -update 1 >/dev/null 2>&1 &
pids+=($!)
xlogo -render -geometry 200x200+$((width - 300))+340 >/dev/null 2>&1 &
pids+=($!)
xeyes -geometry 240x160+$((width - 300))+580 >/dev/null 2>&1 &
pids+=($!)
sleep 3

# In the background, so that a signal to this script is handled at once.
"$@" &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
