#!/usr/bin/env bash
# The real tarmikon.exe under Wine on a private X server with openbox and trayer, beside the
# stand-in hosting services (run through tests/services/with-standin.sh), driven with xdotool:
# the tray icon, the tray click by Main.Mode, a double click as one shot, every menu item, the
# exit, the PrintScreen hot keys as the settings choose them (and none when switched off), a
# second copy, and screenshots of the menu at 96 and 144 DPI under build/win64/screenshots/.
#
# usage: tray_desktop_test.sh PREFIX-DIR HOTKEY-PROBE-EXE CLOSE-TARMIKON-EXE
# Known limit of Wine: a hot key reaches the program only while one of Wine's X windows has the
# keyboard focus, so the test focuses the tray icon before it presses a key.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../desktop/desktop.sh"
prefix=$1
probe=$2
closer=$3
shots="$DESKTOP_ROOT/build/win64/screenshots"
mkdir -p "$shots"
browser_log=$(mktemp)
trap 'desktop_stop; rm -f "$browser_log" "$browser_log.sh"' EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...
    local description=$1
    shift
    if "$@"; then
        echo "ok: $description"
    else
        echo "FAILED: $description"
        failures=$((failures + 1))
    fi
}

desktop_start || exit 1
desktop_prefix "$prefix" || exit 1
# The discussion page goes to a recording "browser": Wine's winebrowser starts the first
# program of this list.
printf '#!/bin/sh\necho "$@" >>"%s"\n' "$browser_log" >"$browser_log.sh"
chmod +x "$browser_log.sh"
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$browser_log.sh" /f \
    >/dev/null 2>&1
data=$(desktop_data_dir)

# Starts the program with a fresh data folder (settings given, or none for a first run) and
# waits for its tray icon.
fresh_start() {
    rm -rf "$data"
    [ $# -gt 0 ] && write_settings "$@"
    program_start
    wait_until 180 tray_icon_count_is 1
}
# Ends every copy of the program between cases as the menu's exit does (the exit itself is
# checked through the menu). Wine's desktop process, which holds the tray icons, stays.
stop_program() {
    wine "$closer" >/dev/null 2>&1
    wait "$PROGRAM_PID" 2>/dev/null
    wait_until 60 tray_icon_count_is 0
}
icon() { tray_icons | head -n1; }
press() {  # press KEYS: with the keyboard focus on one of Wine's windows
    xdotool windowfocus --sync "$(icon)" 2>/dev/null || xdotool windowfocus "$(icon)"
    xdotool key "$1"
}
overlay_window() {  # the window over the whole screen
    local window w h
    for window in $(xdotool search --onlyvisible --classname '^tarmikon.exe$' 2>/dev/null); do
        read -r w h < <(window_size "$window")
        [ "$w" = 1280 ] && [ "$h" = 1024 ] && echo "$window" && return 0
    done
    return 1
}
close_overlay() {  # a click without a drag closes it without a shot
    click "$(overlay_window)"
    wait_until 20 no_overlay
}
no_overlay() { ! overlay_window; }
menu_window() {  # the open popup menu: a small unnamed window of the program
    local window
    for window in $(xdotool search --onlyvisible --classname '^tarmikon.exe$' 2>/dev/null); do
        [ -z "$(xdotool getwindowname "$window")" ] || continue
        read -r w h < <(window_size "$window")
        [ "$w" -lt 400 ] && [ "$h" -gt 60 ] && [ "$h" -lt 300 ] && echo "$window" && return 0
    done
    return 1
}
open_menu() {
    xdotool mousemove --window "$(icon)" 8 8 click 3
    wait_until 20 menu_window
}
# Chooses a menu item by its place: five items of one height and two separators of half that.
choose() {
    local centre menu w h
    case $1 in
    shot) centre=9 ;; settings) centre=36 ;; history) centre=54 ;; page) centre=81 ;; exit) centre=99 ;;
    esac
    menu=$(menu_window)
    read -r w h < <(window_size "$menu")
    xdotool mousemove --window "$menu" $((w / 2)) $((h * centre / 108)) click 1
}
uploads_are() { standin_upload_count_is "$1"; }
history_has() { [ "$(history_links | wc -l)" -eq "$1" ]; }
probe_free() { wine "$probe" "$1" >/dev/null 2>&1; }
probe_held() { ! probe_free "$1"; }
all_free() { local m; for m; do probe_free "$m" || return 1; done; }
all_held() { local m; for m; do probe_held "$m" || return 1; done; }
png_full_screen() { standin_uploads | tail -n1 | grep -q '"png":"1280x1024"'; }
link_serves_png() {
    [ "$(curl -sf "$(history_links | tail -n1)" | head -c 8 | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ]
}

echo "== first run: the icon, the settings file, Ctrl+PrintScreen and PrintScreen"
fresh_start
check "the tray icon appears" tray_icon_count_is 1
check "setting.ini written with the first-run values" grep -q 'Key1=1' "$data/setting.ini"
check "PrintScreen is held" probe_held none
check "Ctrl+PrintScreen is held" probe_held ctrl
check "Alt+PrintScreen is free" probe_free alt
stop_program
# The same first-run values, now pointing the services at the stand-in.
fresh_start "HotKey.Enable=1"
press ctrl+Print
check "Ctrl+PrintScreen opens the overlay" wait_until 30 overlay_window
check "nothing written before the choice" test ! -e "$data/temp~bmp.tk"
close_overlay
press Print
check "PrintScreen uploads a full-screen shot" wait_until 60 uploads_are 1
check "the full screen was sent" png_full_screen
check "the history holds its link" wait_until 30 history_has 1
check "the link serves a PNG" link_serves_png
stop_program

echo "== tray click by Main.Mode, a double click is one shot"
curl -sf -X POST "http://127.0.0.1:$(standin_port fastpic)/__standin/requests/clear" >/dev/null
fresh_start "Main.Mode=1"
xdotool mousemove --window "$(icon)" 8 8 click --repeat 2 --delay 120 1
check "a double click uploads one full-screen shot" wait_until 60 uploads_are 1
check "its link is in the history" wait_until 30 history_has 1
sleep 1  # a second shot would come at once; give it the time to show
check "no second shot was taken" test ! -e "$data/temp~bmp.tk"
check "still one upload" uploads_are 1
stop_program
fresh_start "Main.Mode=0"
xdotool mousemove --window "$(icon)" 8 8 click 1
check "a click with Main.Mode=0 opens the overlay" wait_until 30 overlay_window
close_overlay
check "a click on the overlay uploads nothing" test ! -e "$data/temp~bmp.tk"
stop_program

echo "== the menu"
fresh_start "Main.Mode=1" "HotKey.Enable=1"
check "the menu opens at the icon" open_menu
shoot "$shots/tray-menu-96dpi.png" && echo "saved $shots/tray-menu-96dpi.png"
choose settings
check "Основные настройки shows the settings dialog" wait_until 20 visible_windows '^Tarmikon настройки$'
open_menu && choose history
check "Посмотреть историю shows the history window" wait_until 20 visible_windows '^Tarmikon история$'
open_menu && choose page
check "Официальная тема opens our page in the browser" \
    wait_until 30 grep -qx 'https://tarmikon.example/discussion' "$browser_log"
open_menu && choose exit
check "Выйти из программы removes the icon" wait_until 30 tray_icon_count_is 0
program_ended() { ! kill -0 "$PROGRAM_PID" 2>/dev/null; }
check "and ends the process" wait_until 30 program_ended
check "its hot keys are free again" probe_free none

echo "== HotKey.Key1=3 and HotKey.Key2=2: Shift and Alt"
curl -sf -X POST "http://127.0.0.1:$(standin_port fastpic)/__standin/requests/clear" >/dev/null
fresh_start "HotKey.Key1=3" "HotKey.Key2=2"
check "Shift+PrintScreen and Alt+PrintScreen are held" all_held shift alt
check "PrintScreen and Ctrl+PrintScreen are free" all_free none ctrl
press shift+Print
check "Shift+PrintScreen opens the overlay" wait_until 30 overlay_window
close_overlay
press alt+Print
check "Alt+PrintScreen uploads a full-screen shot" wait_until 60 uploads_are 1
stop_program

echo "== HotKey.Enable=0, and a second copy"
fresh_start "HotKey.Enable=0"
check "no combination is held" all_free none ctrl alt shift
stop_program
fresh_start "HotKey.Enable=1"
first=$PROGRAM_PID
program_start
check "a second copy shows its own icon" wait_until 60 tray_icon_count_is 2
check "both copies run" bash -c "kill -0 $first && kill -0 $PROGRAM_PID"
check "the keys stay with the first copy" probe_held none
stop_program

echo "== the menu at 144 DPI"
desktop_set_dpi 144
fresh_start "HotKey.Enable=0"
if open_menu; then
    shoot "$shots/tray-menu-144dpi.png" && echo "saved $shots/tray-menu-144dpi.png"
    read -r w h < <(window_size "$(menu_window)")
    check "the menu is larger at 144 DPI" test "$h" -gt 140
    xdotool key Escape
fi
stop_program
desktop_set_dpi 96

echo "== $failures failed"
[ "$failures" -eq 0 ]
