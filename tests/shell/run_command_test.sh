#!/usr/bin/env bash
# The run command as a new user starts it on a machine without a display: the browser address
# answers, the tray icon is on the private desktop, a tray click prints a link that serves
# exactly the PNG the stand-in host received (a shot of the desktop's picture), and Ctrl+C leaves
# no process behind.
#
# usage: run_command_test.sh PREFIX-DIR   (TARMIKON_STANDIN_HOSTS: the stand-in host binary)
# The command builds what is missing first; in the test command everything is built already.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../desktop/desktop.sh"
export TARMIKON_RUN_PREFIX=$1
# A new user: no settings yet in the prefix (the first run takes full-screen shots).
rm -rf "$TARMIKON_RUN_PREFIX/drive_c/users/$(id -un)/AppData/Roaming/Tarmikon"
log=$(mktemp)
run_pid=""
finish() {
    if [ -n "$run_pid" ]; then
        kill -TERM -- "-$run_pid" 2>/dev/null
        wait "$run_pid" 2>/dev/null
    fi
    rm -f "$log" "${sample:-}"
}
trap finish EXIT

logged() { grep -q "$1" "$log"; }

# A session of its own, so that Ctrl+C reaches the whole command as from a terminal.
env -u DISPLAY setsid "$DESKTOP_ROOT/scripts/run.sh" >"$log" 2>&1 &
run_pid=$!

check "the command prints the browser address" wait_until 300 logged 'run: open http://'
address=$(sed -n 's/^run: open \(http[^ ]*\) in a browser$/\1/p' "$log" | head -n1)
check "the address answers with noVNC" bash -c "curl -sf '$address' | grep -i novnc >/dev/null"
export DISPLAY=$(sed -n 's/^run: a private desktop on display \(:[0-9]*\)$/\1/p' "$log" | head -n1)
check "the tray icon is on the private desktop" wait_until 120 tray_icon_count_is 1
check "the program is started" wait_until 60 logged 'run: tarmikon.exe started'

# The icon's X window can still be moving into its place in the tray when it first shows, and
# a click then misses it: a person would click again, and so does the test, until the program
# shows its upload window (a click more would start a new shot over the running one).
program_window_shown() {
    local window
    for window in $(xdotool search --onlyvisible --classname '^tarmikon.exe$' 2>/dev/null); do
        [ -n "$(xdotool getwindowname "$window")" ] && return 0
    done
    return 1
}
click_for_link() {
    local tries=10
    while ! program_window_shown; do
        [ "$tries" -gt 0 ] || return 1
        click_icon
        wait_until 10 program_window_shown && break
        echo "the click did not reach the program; clicking again"
        [ "$tries" = 8 ] && xdotool getmouselocation && WINEPREFIX=$TARMIKON_RUN_PREFIX probe windows
        tries=$((tries - 1))
    done
    wait_until 180 logged '^link: http://'
}
if ! check "a tray click prints a link" click_for_link; then
    for window in $(xdotool search --onlyvisible --classname '^tarmikon.exe$' 2>/dev/null); do
        echo "the program shows: $(xdotool getwindowname "$window")"
    done
    xwininfo -root -tree | grep -E 'explorer|tarmikon|panel'
    for window in $(xwininfo -root -tree | awk '/explorer.exe/ && !/1x1/ { print $1 }'); do
        xwininfo -id "$window" | grep -E 'Window id|Map State'
    done
    xdotool getmouselocation
    WINEPREFIX=$TARMIKON_RUN_PREFIX probe windows
    shoot "$DESKTOP_ROOT/build/run-command-test-failed.png"
    cp "$log" "$DESKTOP_ROOT/build/run-command-test-failed.log"
fi
link=$(sed -n 's/^link: //p' "$log" | head -n1)
served=$(mktemp)
curl -sf "$link" -o "$served"
crc=$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$served")
size=$(stat -c %s "$served")
rm -f "$served"
host=$(echo "$link" | sed -n 's|^\(http://[^/]*\)/.*|\1|p')
received() { curl -sf "$host/__standin/requests" | grep '"stage":"upload"' | grep -q "\"size\":$size,\"crc32\":\"$crc\""; }
check "the link serves exactly the uploaded PNG ($size bytes)" received
# The private desktop shows the command's picture (a black, empty desktop gave a shot of
# nothing): the middle of the shot holds its gradient, shapes and words in many colours.
centre_is_colourful() { [ "$(link_colours "$link" 640x400+320+200 | wc -l)" -ge 50 ]; }
check "the shot shows the desktop's picture" centre_is_colourful

# The sample custom uploader goes over HTTPS to the stand-in's custom API, whose CA the command
# made for this run and trusts inside its namespace only: a picture uploaded to it from a
# script (handed to the running copy, which is in that namespace) gets an https link that
# serves it back to a client given that CA, and to no client of the machine without it.
ca=$(sed -n 's/^run: the custom uploader .* namespace only: \(.*\)$/\1/p' "$log" | head -n1)
check "the command says the sample uploader goes over HTTPS, with its CA" test -s "$ca"
sample=$(mktemp --suffix=.png)
convert -size 29x17 xc:'#2288AA' -fill '#FFEE00' -draw 'rectangle 3,3 12,9' "$sample"
custom_link=$(WINEPREFIX=$TARMIKON_RUN_PREFIX timeout 120 wine "$DESKTOP_EXE" --upload "Z:$sample" \
    --to "Stand-in custom API" 2>/dev/null)
echo "the sample uploader's link: $custom_link"
check "its link is an https address of the custom API" \
    grep -qx 'https://127\.0\.0\.1:[0-9]*/c/[0-9a-f]*\.png' <<<"$custom_link"
served_over_tls() {
    [[ $custom_link == https://* ]] && curl -sf --cacert "$ca" "$custom_link" | cmp -s - "$sample"
}
check "the link serves the picture over TLS under the run's CA" served_over_tls
untrusted_outside() { ! curl -sf "$custom_link" -o /dev/null; }
check "outside the run the CA is not trusted" untrusted_outside
rm -f "$sample"

kill -INT -- "-$run_pid"
check "Ctrl+C ends the command" wait_until 60 bash -c "! kill -0 $run_pid 2>/dev/null"
wait "$run_pid" 2>/dev/null
session_left() { ps -eo sid= | grep -x " *$run_pid" >/dev/null; }
prefix_left() {
    local environ
    for environ in /proc/[0-9]*/environ; do
        tr '\0' '\n' <"$environ" 2>/dev/null | grep -qx "WINEPREFIX=$TARMIKON_RUN_PREFIX" && return 0
    done
    return 1
}
no_session_left() { ! session_left; }
no_prefix_left() { ! prefix_left; }
check "no process of the command's session is left" wait_until 20 no_session_left
check "no Wine process of its prefix is left" wait_until 20 no_prefix_left
run_pid=""

checks_end
