#!/usr/bin/env bash
# A custom uploader imported as a person does, then used: a .sxcu file of our own (the
# stand-in's custom API, which wants a key in a header) opened while the program runs (a second
# start hands it over), the import dialog with the key row marked, the key typed, the empty
# album row confirmed; the uploader in the settings dialog's list after the services, chosen
# and kept by name; the key stored nowhere in the clear; `--upload --to` it from a console gets
# a link that the host accepted with the key. The dialog's picture goes to
# build/win64/screenshots/import-dialog-96dpi.png (for the README).
#
# usage: import_journey.sh PREFIX-DIR
set -uo pipefail
source "$(dirname "$0")/../desktop/desktop.sh"
journey_begin "$1" || exit 1
shots=$(shots_dir)
uploaders="$(desktop_data_dir)/uploaders"
key=test-key-123  # the key the stand-in's /key/upload wants

sxcu=$JOURNEY_TMP/example-host.sxcu
cat >"$sxcu" <<SXCU
{
  "Version": "15.0.0",
  "Name": "Пример хоста",
  "DestinationType": "ImageUploader",
  "RequestMethod": "POST",
  "RequestURL": "http://127.0.0.1:$(standin_port custom)/key/upload",
  "Headers": { "X-Api-Key": "YOUR_API_KEY", "X-Client": "tarmikon" },
  "Arguments": { "album": "" },
  "Body": "MultipartFormData",
  "FileFormName": "file",
  "URL": "{json:data.files[0].url}",
  "ErrorMessage": "{json:error.message}"
}
SXCU
shot=$JOURNEY_TMP/shot.png
convert -size 29x17 xc:'#22AA66' "$shot" || exit 1

import_dialog() { probe text TUploaderImportForm >/dev/null; }
no_import_dialog() { ! import_dialog; }
dialog_says() { probe list TUploaderImportForm | grep -qF "$1"; }
dialog_lacks() { ! dialog_says "$1"; }
row_is() { [ "$(control_text TUploaderImportForm $((1000 + $1)))" = "$2" ]; }
one_imported_file() { [ "$(find "$uploaders" -name '*.sxcu' 2>/dev/null | wc -l)" -eq 1 ]; }
key_not_in_clear() { ! grep -rqF "$key" "$(desktop_data_dir)"; }
list_line_is() { [ "$(probe lines TSettingForm "$(settings_id ComboBox2)" | sed -n "$1p")" = "$2" ]; }
custom_upload_with_key() {
    curl -sf "http://127.0.0.1:$(standin_port custom)/__standin/requests" |
        grep '"service":"custom"' | grep '"verdict":"accepted"' | grep -q '/key/upload'
}

echo "== a .sxcu file opened while the program runs"
check "the program starts with a tray menu that answers" ready_start
wine "$DESKTOP_EXE" "Z:$sxcu" >/dev/null 2>&1 &
opener=$!
check "the import dialog shows" wait_until 60 import_dialog
check "the later start has ended" wait_until 60 bash -c "! kill -0 $opener 2>/dev/null"
check "it names the uploader" dialog_says "Пример хоста"
check "and its request address" dialog_says "/key/upload"
check "the key row is marked" dialog_says "* Заголовок X-Api-Key"
check "the empty album row is marked" dialog_says "* Аргумент album"
check "the filled row is not" dialog_lacks "* Заголовок X-Client"
check "a row shows what the file holds" row_is 1 tarmikon
window=$(visible_windows '^Tarmikon: новый сервис$' | head -n1)
[ -n "$window" ] && shoot "$shots/import-dialog-96dpi.png" "$window" &&
    echo "saved $shots/import-dialog-96dpi.png"
# The placeholder out, the key in, typed into the marked row as a person does.
click_control TUploaderImportForm 1000 && xdotool key End && xdotool key --repeat 16 BackSpace &&
    xdotool type --delay 60 "$key"
click_control TUploaderImportForm 1
check "leaving the album empty is asked about" wait_until 30 box_says "Аргумент album"
box_lacks() { ! box_says "$1"; }
check "and not the key row, now filled" box_lacks "X-Api-Key"
click_control '#32770' 6  # "Да": it stays empty on purpose
check "the dialog closes" wait_until 30 no_import_dialog
check "a box says the uploader was added" wait_until 30 box_says "Пример хоста"
click_control '#32770' 1
check "the file is in the uploaders folder" wait_until 10 one_imported_file
check "the key is stored nowhere in the data folder in the clear" key_not_in_clear

echo "== the settings dialog lists it after the services"
check "the settings dialog opens" open_settings
check "the list has it after the five services" list_line_is 6 "Пример хоста"
settings_pick ComboBox2 5
check "it can be chosen" settings_selection_is ComboBox2 5
check "Изменить… and Удалить are enabled for it" settings_has EditUploader ve
settings_save
check "the settings dialog opens again" open_settings
check "with the uploader still chosen (kept by name)" settings_selection_is ComboBox2 5
xdotool key Escape
check "Escape hides it" wait_until 20 settings_hidden

echo "== --upload to it from a console"
link=$(wine "$DESKTOP_EXE" --upload "Z:$shot" --to "Пример хоста" 2>"$JOURNEY_TMP/err")
status=$?
check "exit status 0" test "$status" -eq 0
check "a link of the custom host" grep -q "^http://127.0.0.1:$(standin_port custom)/" <<<"$link"
check "the host accepted the upload with the typed key" custom_upload_with_key
check "the link serves the file as it is" bash -c "curl -sf '$link' | cmp -s - '$shot'"
check "the history has it" bash -c "tr -d '\r' <'$(desktop_data_dir)/history.txt' | grep -qF '$link'"

stop_program
checks_end
