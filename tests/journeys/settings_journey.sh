#!/usr/bin/env bash
# The settings dialog of the real tarmikon.exe, opened from the tray menu and driven with the
# mouse and the keyboard as a person does, each save checked where it takes effect: setting.ini,
# the Run value of the registry, and the PrintScreen hot keys of the running program.
#
# usage: settings_journey.sh PREFIX-DIR
set -uo pipefail
source "$(dirname "$0")/../desktop/desktop.sh"
journey_begin "$1" || exit 1
kept=$JOURNEY_TMP/setting.ini
data=$(desktop_data_dir)
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
exe_path=$(winepath -w "$DESKTOP_EXE" 2>/dev/null | tr -d '\r')
wine reg delete "$run_key" /v Tarmikon /f >/dev/null 2>&1  # left by an earlier run of this prefix

run_value_is_exe() { [ "$(reg_query "$run_key" Tarmikon)" = "$exe_path" ]; }
no_run_value() { says_no wine reg query "$run_key" /v Tarmikon; }
ini_unchanged() { cmp -s "$kept" "$data/setting.ini"; }
first_run_lists() { settings_selection_is ComboBox1 0 && settings_selection_is ComboBox2 4; }
placeholder_disabled() { settings_text_is "$1" "$2" && settings_has "$1" v; }
held() { local m; for m; do probe_held "$m" || return 1; done; }
free() { local m; for m; do probe_free "$m" || return 1; done; }
focus_in() { [ "$(probe focus TSettingForm)" = "$(settings_id "$1")" ]; }

echo "== the first showing, from the tray menu"
check "the program starts with a tray menu that answers" ready_start
# The first-run file, with the services pointed at the stand-in for the shot at the end.
check "setting.ini written at start" update_services_section "$data/setting.ini"
check "the menu's Основные настройки shows the dialog" open_settings
check "the first page is in front" settings_selection_is PageControl1 0
check "region shots, and the last service" first_run_lists
settings_page 1
for field in Edit2:Логин Edit3:Пароль Edit4:Email Edit5:Пароль Edit6:Логин Edit7:Пароль; do
    check "${field%%:*} shows its placeholder ${field#*:}, disabled" \
        placeholder_disabled "${field%%:*}" "${field#*:}"
done

echo "== the keyboard moves between the fields as in a dialog"
settings_click CheckBox2
check "the Radikal box switches its fields on" wait_until 20 settings_has Edit3 ve
settings_click Edit3
check "a click empties the password placeholder" wait_until 20 settings_text_is Edit3 ''
xdotool type --delay 60 pa55
check "typed into the password field" wait_until 20 settings_text_is Edit3 pa55
xdotool key Tab
check "Tab goes to the login field" wait_until 20 focus_in Edit2
check "and leaves its placeholder" settings_text_is Edit2 Логин
xdotool type --delay 60 tabuser
check "typing after Tab replaces the placeholder" wait_until 20 settings_text_is Edit2 tabuser
check "and the password field kept its text" settings_text_is Edit3 pa55
xdotool key shift+Tab
xdotool type --delay 60 word
check "Shift+Tab goes back to the password field" wait_until 20 settings_text_is Edit3 word
cp "$data/setting.ini" "$kept"
# Keys are taken in turn: once the key typed after Enter shows in the field, Enter has been
# handled.
xdotool key Return x
check "the key typed after Enter reaches the field" wait_until 20 settings_text_is Edit3 wordx
xdotool key BackSpace
check "the key after it removed again" wait_until 20 settings_text_is Edit3 word
check "Enter in a field keeps the dialog open" settings_shown
check "and writes nothing" ini_unchanged
xdotool key Escape
check "Escape hides the dialog" wait_until 20 settings_hidden
check "and writes nothing" ini_unchanged

echo "== a save: sign-in fields, start with Windows, the hot keys"
check "the dialog opens again" open_settings
check "the page in front is kept" settings_selection_is PageControl1 1
check "the Radikal box is off again (from the file)" settings_has CheckBox2 ve
check "an empty stored login leaves the typed one" settings_text_is Edit2 tabuser
settings_caption_click GroupBox5
check "a click on the Radikal caption switches it on" wait_until 20 settings_has CheckBox2 vec
settings_caption_click GroupBox6
check "a click on the iPicture caption switches it on" wait_until 20 settings_has CheckBox4 vec
settings_page 2
settings_click CheckBox5
check "Загружать программу вместе с Windows on" wait_until 20 settings_has CheckBox5 vec
settings_pick ComboBox3 2
check "the region key becomes PrintScreen + Alt" wait_until 20 settings_selection_is ComboBox3 2
check "the full-screen key stays PrintScreen" settings_selection_is ComboBox4 0
check "the save hides the dialog" settings_save
check "Radikal saved on with its login" ini_has Radikal.Enable=1 Radikal.Login=tabuser
check "its password saved (protected)" test -n "$(ini_value Radikal Password)"
check "iPicture with both placeholders saved off and empty" \
    ini_has Ipicture.Enable=0 Ipicture.Login= Ipicture.Password=
check "the Run value names the program" run_value_is_exe
check "HotKey.Key1=2 written" ini_has HotKey.Key1=2
check "Alt+PrintScreen and PrintScreen are held at once" held alt none
check "Ctrl+PrintScreen is free at once" free ctrl
press alt+Print
check "Alt+PrintScreen opens the overlay" wait_until 30 overlay_window
close_overlay

echo "== the hot-key lists stay apart; hot keys off and on"
check "the dialog opens again" open_settings
check "start with Windows is shown on" settings_has CheckBox5 vec
settings_pick ComboBox4 2
check "picking Alt for full screen moves the region key to PrintScreen" \
    wait_until 20 settings_selection_is ComboBox3 0
settings_click CheckBox5
check "start with Windows off" wait_until 20 settings_has CheckBox5 ve
settings_save
check "the Run value is removed" no_run_value
check "HotKey.Key1=0 and Key2=2 written" ini_has HotKey.Key1=0 HotKey.Key2=2
check "PrintScreen and Alt+PrintScreen are held" held none alt
check "Ctrl+PrintScreen is free" free ctrl
check "the dialog opens again" open_settings
settings_caption_click GroupBox8
check "a click on the hot-key caption switches them off" wait_until 20 settings_has CheckBox7 ve
check "and disables the lists" settings_has ComboBox3 v
settings_save
check "HotKey.Enable=0 written" ini_has HotKey.Enable=0
check "no combination is held any more" free none ctrl alt shift
check "the dialog opens again" open_settings
settings_click CheckBox7
check "the box switches the lists on again" wait_until 20 settings_has ComboBox4 ve
settings_save
check "PrintScreen and Alt+PrintScreen are held again" held none alt
press alt+Print
check "Alt+PrintScreen uploads a full-screen shot" wait_until 90 uploads_are 1

echo "== a setting.ini that cannot be written"
cp "$data/setting.ini" "$kept"
chmod a-w "$data/setting.ini"
check "the dialog opens again" open_settings
settings_page 0
settings_pick ComboBox1 1
check "full-screen mode picked" wait_until 20 settings_selection_is ComboBox1 1
settings_page 2
settings_click CheckBox5
check "start with Windows ticked" wait_until 20 settings_has CheckBox5 vec
settings_click Button2
check "an error box opens over the dialog" wait_until 30 box_says 'Unable to write to'
click_control '#32770' 1 || click_control '#32770' 2
check "its OK closes it" wait_until 30 no_box
check "the dialog stays open" settings_shown
check "the file is as it was" ini_unchanged
check "the hot keys stay registered" held none alt
check "start with Windows is left as it was" no_run_value
settings_click CheckBox5
check "start with Windows cleared again" wait_until 20 settings_has CheckBox5 ve
chmod u+w "$data/setting.ini"
settings_save
check "once writable, the same dialog saves" ini_has Main.Mode=1
stop_program

checks_end
