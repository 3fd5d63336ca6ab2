#!/usr/bin/env bash
# Screenshots for people of the real program's settings dialog (each page) and history window, at
# 96 and 144 DPI, under build/win64/screenshots/: settings-main, settings-signin,
# settings-other and history, each -96dpi.png and -144dpi.png (the names scripts/docs-screenshots.sh
# copies into docs/).
#
# usage: dialog_screenshots.sh PREFIX-DIR
set -uo pipefail
source "$(dirname "$0")/../desktop/desktop.sh"
journey_begin "$1" || exit 1
shots=$(shots_dir)

# The X window of a visible window of the program by its caption.
x_window() { visible_windows "^$1\$" | head -n1; }
saved() { [ -s "$1" ] && identify "$1" >/dev/null 2>&1; }
shot() {
    local file="$shots/$1-${dpi}dpi.png" window
    rm -f "$file"
    window=$(x_window "$2") && [ -n "$window" ] && shoot "$file" "$window"
    check "saved $file" saved "$file"
}
client_width_is() { [ "$(control_rect THistoryForm 1 | awk '{ print $3 }')" -eq "$1" ]; }

# No upload here: the services keep their real hosts, whose names the dialog shows.
unset TARMIKON_STANDIN_PORTS
for dpi in 96 144; do
    echo "== $dpi DPI"
    desktop_set_dpi "$dpi"
    check "the program starts with a tray menu that answers" ready_start "Radikal.Enable=1" "Radikal.Login=user" "Main.Save=1" 'Main.Directory=C:\Shots'
    printf '%s\r\n' \
        "16.12.2026 / 10:01:07 | http://127.0.0.1/fastpic/view/1.png" \
        "16.12.2026 / 10:04:31 | http://127.0.0.1/radikal/view/2.png" \
        "16.12.2026 / 10:12:55 | http://127.0.0.1/habreffect/view/3.png" \
        >"$(desktop_data_dir)/history.txt"
    check "the settings dialog opens" open_settings
    for page in 0 1 2; do
        settings_page "$page"
        check "page $page in front" settings_selection_is PageControl1 "$page"
        names=(main signin other)
        shot "settings-${names[$page]}" 'Tarmikon настройки'
    done
    xdotool key Escape
    check "Escape hides the dialog" wait_until 20 settings_hidden
    check "the history window opens" open_history
    check "its list fills the window at this DPI" client_width_is $((368 * dpi / 96))
    shot history 'Tarmikon история'
    stop_program
done
desktop_set_dpi 96

checks_end
