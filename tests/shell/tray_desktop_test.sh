#!/usr/bin/env bash
# The real tarmikon.exe under Wine on a private X server with openbox and trayer, beside the
# stand-in hosting services (run through tests/services/with-standin.sh), driven with xdotool:
# the tray icon, the tray click by Main.Mode, a double click as one shot, every menu item, the
# exit, the PrintScreen hot keys as the settings choose them (and none when switched off), a
# second start that hands over to the first and ends, and screenshots of the menu at 96 and
# 144 DPI under build/win64/screenshots/.
#
# usage: tray_desktop_test.sh PREFIX-DIR
# Known limit of Wine: a hot key reaches the program only while one of Wine's X windows has the
# keyboard focus, so the test focuses the tray icon before it presses a key.
set -uo pipefail
source "$(dirname "$0")/../desktop/desktop.sh"
journey_begin "$1" || exit 1
shots=$(shots_dir)
browser_log=$JOURNEY_TMP/browser
# Pages go to a recording "browser".
record_browser "$browser_log" || exit 1
data=$(desktop_data_dir)

all_free() { local m; for m; do probe_free "$m" || return 1; done; }
all_held() { local m; for m; do probe_held "$m" || return 1; done; }
png_full_screen() { standin_uploads | tail -n1 | grep -q '"png":"1280x1024"'; }
green='#208040' red='#C02020'
# The picture of history line LINE is of one colour left of where the upload window stands.
serves_only() { [ "$(link_colours "$(history_link "$1")" 400x980+0+40)" = "$2" ]; }
# The overlay has gone and the program has finished with it: a shot would show its upload
# window now.
left_without_shot() { program_answers && no_upload_window && uploads_are 0; }
# Running: its process, its icon, and its main window answering.
runs() { kill -0 "$PROGRAM_PID" && tray_icon_count_is 1 && program_answers; }

echo "== first run: the icon, the settings file, Ctrl+PrintScreen and PrintScreen"
fresh_start
check "the tray icon appears" tray_icon_count_is 1
# The icon is added before the first settings read writes the file: wait for it.
check "setting.ini written with the first-run values" \
    wait_until 20 grep -qs 'Key1=1' "$data/setting.ini"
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
standin_clear
screen_colour "$green"
# A person's double-click time, set long: on a busy machine the two clicks can reach the
# program further apart than the default half second, and would rightly be two shots.
wine reg add 'HKCU\Control Panel\Mouse' /v DoubleClickSpeed /t REG_SZ /d 2000 /f >/dev/null 2>&1
fresh_start "Main.Mode=1"
read -r x y < <(icon_centre)
xdotool mousemove "$x" "$y" click --repeat 2 --delay 120 1
check "a double click uploads a full-screen shot" wait_until 60 uploads_are 1
check "its link is in the history" wait_until 30 history_has 1
# A shot of another colour after it: a second shot of the double click, taken at the click,
# would be uploaded before this one, in turn.
screen_colour "$red"
press Print
check "the next shot is uploaded" wait_until 60 uploads_are 2
check "and is the second line of the history" wait_until 30 history_has 2
check "the double click gave one shot: the second upload is the later one" serves_only 2 "$red"
stop_program
screen_colour black  # as the menu's screenshots show it
wine reg add 'HKCU\Control Panel\Mouse' /v DoubleClickSpeed /t REG_SZ /d 500 /f >/dev/null 2>&1
standin_clear
fresh_start "Main.Mode=0"
click_icon
check "a click with Main.Mode=0 opens the overlay" wait_until 30 overlay_window
close_overlay
check "a click on the overlay uploads nothing" left_without_shot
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
check "and ends the process" wait_until 30 program_ended
check "its hot keys are free again" probe_free none

echo "== HotKey.Key1=3 and HotKey.Key2=2: Shift and Alt"
standin_clear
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
check "the program runs: its icon and its main window" wait_until 30 runs
check "no combination is held" all_free none ctrl alt shift
stop_program
fresh_start "HotKey.Enable=1"
first=$PROGRAM_PID
program_start
check "a second start hands over to the first and ends" \
    wait_until 60 bash -c "! kill -0 $PROGRAM_PID 2>/dev/null"
check "no second icon" tray_icon_count_is 1
check "the first copy runs on" kill -0 "$first"
check "the keys stay with the first copy" probe_held none
PROGRAM_PID=$first
stop_program

echo "== the menu at 144 DPI"
desktop_set_dpi 144
fresh_start "HotKey.Enable=0"
if check "the menu opens at 144 DPI" open_menu; then
    shoot "$shots/tray-menu-144dpi.png" && echo "saved $shots/tray-menu-144dpi.png"
    read -r w h < <(window_size "$(menu_window)")
    check "the menu is larger at 144 DPI" test "$h" -gt 140
    close_menu
fi
stop_program
desktop_set_dpi 96

checks_end
