#!/usr/bin/env bash
# Journeys of a new user: the first run without a data folder (setting.ini with its first-run
# values, the tray icon, PrintScreen and Ctrl+PrintScreen held), the first screenshot that gets
# its link (with pictures of the upload window at 96 and 144 DPI for people), and a second start
# that hands over to the running copy and ends, leaving it its icon and keys without a word.
#
# usage: first_run_journey.sh PREFIX-DIR   (beside the stand-in host: tarmikon_desktop_test)
set -uo pipefail
source "$(dirname "$0")/../desktop/desktop.sh"
journey_begin "$1" || exit 1
data=$(desktop_data_dir)
shots="$DESKTOP_ROOT/build/win64/screenshots"
mkdir -p "$shots"

first_run_values() {
    diff <(printf '%s\n' '[Main]' Mode=0 Upload=4 Save=0 Directory= \
        '[Radikal]' Enable=0 Login= Password= '[ImagesHack]' Enable=0 Login= Password= \
        '[Ipicture]' Enable=0 Login= Password= '[Other]' History=1 Edit=0 \
        '[HotKey]' Enable=1 Key1=1 Key2=0) <(tr -d '\r' <"$data/setting.ini" | grep -v '^$')
}
full_screen_sent() { standin_uploads | tail -n1 | grep -q "\"png\":\"$(screen_size | tr " " x)\""; }
link_in_box() { [ -n "$(upload_link)" ] && [ "$(upload_link)" = "$(history_link "$1")" ]; }
shoot_upload_window() {
    local x y w h
    read -r _ x y w h _ < <(upload_window) && [ -n "$h" ] || return 1
    import -window root -crop "$((w + 16))x$((h + 16))+$((x - 8))+$((y - 8))" +repage "$1" &&
        echo "saved $1"
}
upload_width_over() { local w; read -r _ _ _ w _ < <(upload_window); [ "$w" -gt "$1" ]; }

echo "== first run: no data folder"
fresh_start
check "the tray icon is shown" tray_icon_count_is 1
check "setting.ini holds the first-run values" wait_until 20 first_run_values
check "PrintScreen is held" probe_held none
check "Ctrl+PrintScreen is held" probe_held ctrl
check "Alt+PrintScreen and Shift+PrintScreen are free" eval 'probe_free alt && probe_free shift'
stop_program

echo "== the first screenshot gets its link"
update_services_section "$data/setting.ini"
program_start
check "the program has started" program_started
press Print
check "PrintScreen uploads the whole screen" wait_until 60 uploads_are 1
check "as a PNG of the screen's size" full_screen_sent
check "the upload window says the link is there" wait_until 60 upload_done
check "its link box holds the link of the history line" wait_until 20 link_in_box 1
check "the link serves the PNG" link_serves_png
shoot_upload_window "$shots/upload-window-96dpi.png"
read -r _ _ _ width96 _ < <(upload_window)
stop_program

echo "== the upload window at 144 DPI"
desktop_set_dpi 144
program_start
check "the program has started at 144 DPI" program_started
press Print
check "at 144 DPI the upload window shows its link" wait_until 60 upload_done
check "its link box holds the link" wait_until 20 link_in_box 2
check "it is half as wide again" upload_width_over $((width96 * 14 / 10))
shoot_upload_window "$shots/upload-window-144dpi.png"
stop_program
desktop_set_dpi 96

echo "== a second start"
standin_clear
fresh_start "Main.Mode=1"
first_pid=$PROGRAM_PID
first_icon=$(icon)
program_start
second_pid=$PROGRAM_PID
second_ended() { ! kill -0 "$second_pid" 2>/dev/null; }
check "a second start hands over to the running copy and ends" wait_until 60 second_ended
PROGRAM_PID=$first_pid
check "the running copy goes on" kill -0 "$first_pid"
check "no second icon" tray_icon_count_is 1
check "the keys stay with the running copy" probe_held none
xdotool mousemove --window "$first_icon" 8 8 click 1
check "the running copy takes a shot" wait_until 60 uploads_are 1
check "and no message box was shown" no_message_box_anywhere
stop_program

checks_end
