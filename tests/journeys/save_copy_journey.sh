#!/usr/bin/env bash
# Main.Save switched on in the settings dialog with a folder chosen in the system's folder
# picker: a shot then leaves a dated copy in that folder, byte for byte the file uploaded.
#
# The program runs as on a Russian-language system (its prefix is its own, and Wine keeps the
# locale's date and time formats in it): a short date with "/", as English ones have, would point
# the copy's name into folders that do not exist, and that shot would fail.
#
# usage: save_copy_journey.sh PREFIX-DIR
set -uo pipefail
export LC_ALL=ru_RU.UTF-8
source "$(dirname "$0")/../desktop/desktop.sh"
journey_begin "$1" || exit 1
desktop=$(winepath -u "$(reg_query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' Desktop)" 2>/dev/null)
folder="$desktop/Shots"
[ -d "$desktop" ] || { echo "no desktop folder in the prefix"; exit 1; }
rm -rf "$folder"
mkdir -p "$folder"

picker_shown() { probe list '#32770' | grep SysTreeView32 >/dev/null; }
picker_closed() { ! picker_shown; }
field_names_folder() { [ "$(winepath -u "$(settings_text Edit1)" 2>/dev/null)" = "$folder" ]; }
one_copy() { [ "$(find "$folder" -name '*.png' | wc -l)" -eq 1 ]; }
# The copy is named time_date.png: H_mm_ss_dd_MM_yyyy.png in the Russian formats.
copy_dated() { find "$folder" -name '*.png' | grep -Eq '/[0-9]{1,2}_[0-9]{2}_[0-9]{2}_[0-9]{1,2}_[0-9]{1,2}_[0-9]{4}\.png$'; }
copy_is_the_upload() {
    local copy size crc
    copy=$(find "$folder" -name '*.png' | head -n1)
    size=$(stat -c %s "$copy")
    crc=$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$copy")
    standin_uploads | tail -n1 | grep -q "\"size\":$size,\"crc32\":\"$crc\""
}

check "the program starts with a tray menu that answers" ready_start "Main.Save=0"  # the first-run values, the services at the stand-in
check "the settings dialog opens" open_settings
settings_page 0
settings_click CheckBox1
check "Сохранять в папку on enables Выбрать" wait_until 20 settings_has Button1 ve
settings_click Button1
check "the folder picker opens" wait_until 30 picker_shown
# The tree starts at the desktop: select it, open it, and go to Shots by its first letter (the
# only folder there that starts with it). The keys are handled in order, so the branch is open
# before the letter is looked for.
click_control '#32770' "$(probe list '#32770' | awk '$2 == "SysTreeView32" && !found { print $1; found = 1 }')"
xdotool key --delay 100 Home Right S Return
check "the picker closes" wait_until 30 picker_closed
check "the field names the chosen folder" wait_until 20 field_names_folder
check "the save hides the dialog" settings_save
check "Main.Save=1 written" ini_has Main.Save=1
press Print
check "a full-screen shot is uploaded" wait_until 90 uploads_are 1
check "one copy is in the folder" wait_until 30 one_copy
check "named by its time and date" copy_dated
check "byte for byte the uploaded file" copy_is_the_upload
stop_program

checks_end
