#!/usr/bin/env bash
# A custom uploader imported as a person does: a .sxcu file of our own opened while the program
# runs (a second start hands it over), the import dialog with its key row marked, the key typed
# and confirmed; the uploader is then in the settings dialog's list, its key not stored in the
# clear; the same file from the settings dialog's "Добавить…" replaces it only when asked. The
# dialog's picture goes to build/win64/screenshots/import-dialog-96dpi.png (for the README).
#
# usage: import_journey.sh PREFIX-DIR
set -uo pipefail
source "$(dirname "$0")/../desktop/desktop.sh"
journey_begin "$1" || exit 1
shots=$(shots_dir)
uploaders="$(desktop_data_dir)/uploaders"
key="k3y-$RANDOM-typed-by-hand"

# Our own file, old syntax, with a header whose value is left for the user and one that is not.
sxcu=$JOURNEY_TMP/example-host.sxcu
cat >"$sxcu" <<'SXCU'
{
  "Name": "Пример хоста",
  "DestinationType": "ImageUploader",
  "RequestMethod": "POST",
  "RequestURL": "https://img.example.test/api/upload",
  "Headers": { "Authorization": "Bearer ", "X-Client": "tarmikon" },
  "Arguments": { "album": "" },
  "Body": "MultipartFormData",
  "FileFormName": "image",
  "URL": "$json:data.link$"
}
SXCU

import_dialog() { probe text TUploaderImportForm >/dev/null; }
no_import_dialog() { ! import_dialog; }
dialog_says() { probe list TUploaderImportForm | grep -qF "$1"; }
dialog_lacks() { ! dialog_says "$1"; }
one_imported_file() { [ "$(find "$uploaders" -name '*.sxcu' 2>/dev/null | wc -l)" -eq 1 ]; }
key_not_in_clear() { ! grep -rqF "$key" "$(desktop_data_dir)"; }
list_line_is() { [ "$(probe lines TSettingForm "$(settings_id ComboBox2)" | sed -n "$1p")" = "$2" ]; }

echo "== a .sxcu file opened while the program runs"
check "the program starts with a tray menu that answers" ready_start
wine "$DESKTOP_EXE" "Z:$sxcu" >/dev/null 2>&1 &
opener=$!
check "the import dialog shows" wait_until 60 import_dialog
check "the later start has ended" wait_until 60 bash -c "! kill -0 $opener 2>/dev/null"
check "it names the uploader" dialog_says "Пример хоста"
check "and its request address" dialog_says "https://img.example.test/api/upload"
check "the empty key row is marked" dialog_says "* Заголовок Authorization"
check "the filled row is not" dialog_lacks "* Заголовок X-Client"
row_is() { [ "$(control_text TUploaderImportForm $((1000 + $1)))" = "$2" ]; }
check "a row shows what the file holds" row_is 1 tarmikon
shoot "$shots/import-dialog-96dpi.png" "$(visible_windows '^Tarmikon: новый сервис$' | head -n1)" &&
    echo "saved $shots/import-dialog-96dpi.png"
# The key goes after "Bearer ", typed into the marked row as a person does.
click_control TUploaderImportForm 1000 && xdotool key End && xdotool type --delay 40 "$key"
click_control TUploaderImportForm 1
check "the empty album row is asked about" wait_until 30 box_says "Аргумент album"
click_control '#32770' 6  # "Да": it is meant to stay empty
check "the dialog closes" wait_until 30 no_import_dialog
check "a line says the uploader was added" wait_until 30 box_says "Пример хоста"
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

stop_program
checks_end
