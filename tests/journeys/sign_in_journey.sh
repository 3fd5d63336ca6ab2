#!/usr/bin/env bash
# Journeys of signing in, for each of the three services that sign in: with a wrong password the
# warning box shows over the upload window, and after OK the picture is uploaded without the
# sign-in; with the right password the host receives a signed-in upload.
#
# usage: sign_in_journey.sh PREFIX-DIR   (beside the stand-in host with the accounts of
# tests/journeys/CMakeLists.txt: tarmikon_desktop_test)
set -uo pipefail
source "$(dirname "$0")/../desktop/desktop.sh"
journey_begin "$1" || exit 1

warning_caption='Ошибка авторизации'
warning_text='Внимание, вход на сайт не был произведен. Возможно, Вы ввели неверное имя \nпользователя или пароль. Cкриншот будет загружен без авторизации.'
is() { [ "$1" = "$2" ]; }
signed_in_as() { is "$(last_upload_field signed_in_as)" "$1"; }

# SERVICE-INDEX SECTION LOGIN PASSWORD
sign_in() {
    local index=$1 section=$2 login=$3 password=$4
    echo "== $section: a wrong password, then the right one"
    standin_clear
    fresh_start "Main.Upload=$index" "$section.Enable=1" "$section.Login=$login" \
        "$section.Password=not-$password"
    press Print
    check "$section: the warning box shows over the upload window" wait_until 60 message_box_over_upload
    check "$section: its caption" is "$(message_box_caption)" "$warning_caption"
    check "$section: its text" is "$(message_box_text)" "$warning_text"
    check "$section: nothing is uploaded while it is open" uploads_are 0
    check "$section: OK closes it" answer_message_box
    check "$section: then the upload completes" wait_until 60 upload_done
    check "$section: without the sign-in" signed_in_as None
    close_upload_window
    write_settings "Main.Upload=$index" "$section.Enable=1" "$section.Login=$login" \
        "$section.Password=$password"
    press Print
    # The window's caption is still the last showing's until the new one starts: wait for the
    # upload first.
    check "$section: with the right password the picture is uploaded" wait_until 60 uploads_are 2
    check "$section: and the upload completes" wait_until 60 upload_done
    check "$section: signed in as $login" signed_in_as "$login"
    check "$section: without a warning" no_message_box_anywhere
    stop_program
}

sign_in 0 Ipicture anna 'ipicture pass'
sign_in 1 ImagesHack anna@example.test 'shack pass'
sign_in 2 Radikal anna 'radikal pass'

checks_end
