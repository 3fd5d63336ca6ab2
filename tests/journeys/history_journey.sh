#!/usr/bin/env bash
# Three uploads, then the history window from the tray menu as a person uses it: its lines, a
# double click that opens a link in the browser, the context menu's copies to the X clipboard,
# and "Очистить историю", which empties the file and hides the window.
#
# usage: history_journey.sh PREFIX-DIR
set -uo pipefail
source "$(dirname "$0")/../desktop/desktop.sh"
journey_begin "$1" || exit 1
browser_log=$JOURNEY_TMP/browser
# Pages go to a recording "browser".
record_browser "$browser_log" || exit 1
history_file="$(desktop_data_dir)/history.txt"

file_lines() { tr -d '\r' <"$history_file"; }
# The list draws the file's lines and holds no text of its own: another process can count them;
# their texts and order are checked through the copies and the double click below.
list_count() { probe count THistoryForm 1; }
list_counts_the_file() { [ "$(list_count)" -eq "$1" ] && [ "$(file_lines | wc -l)" -eq "$1" ]; }
link_of() { history_links | sed -n "$1p"; }
clipboard_is() { [ "$(clipboard_text)" = "$1" ]; }
browser_opened() { grep -qxF "$1" "$browser_log"; }
file_empty() { [ -f "$history_file" ] && [ ! -s "$history_file" ]; }

# The middle of line N (from 0) of the list: 16 pixels a line at 96 DPI, the list without a frame.
line_point() {
    local x y w h
    read -r x y w h < <(control_rect THistoryForm 1) && [ -n "$h" ] || return 1
    echo $((x + w / 3)) $((y + 16 * $1 + 8))
}
# A right click on line N, then item ITEM of the context menu (0 copy line, 1 copy link, 2 clear).
line_menu() {
    local x y
    read -r x y < <(line_point "$1") || return 1
    xdotool mousemove "$x" "$y" click 3
    wait_until 20 popup_window || return 1
    popup_item "$2" 3
}

echo "== three uploads"
check "the program starts with a tray menu that answers" ready_start "Main.Mode=1"
for n in 1 2 3; do
    check "the upload window is closed" close_any_upload_window
    press Print
    check "upload $n" wait_until 90 uploads_are "$n"
    check "history line $n" wait_until 30 history_has "$n"
done

echo "== the history window"
check "Посмотреть историю shows the window" open_history
check "it shows the file's three lines" wait_until 20 list_counts_the_file 3
read -r x y < <(line_point 0)
xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
check "a double click opens the first line's link in the browser" \
    wait_until 60 browser_opened "$(link_of 1)"
line_menu 1 1
check "Скопировать ссылку on the second line copies its link" wait_until 20 clipboard_is "$(link_of 2)"
line_menu 2 0
check "Скопировать строку on the third line copies the line" \
    wait_until 20 clipboard_is "$(file_lines | sed -n 3p)"
line_menu 0 2
check "Очистить историю hides the window" wait_until 20 history_hidden
check "and leaves a zero-byte history file" file_empty
check "the next showing is empty" open_history
check "with no lines" wait_until 20 list_counts_the_file 0
stop_program

checks_end
