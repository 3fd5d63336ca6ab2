#!/usr/bin/env bash
# Journeys of uploads that fail: the upload window closed while the host withholds its reply,
# then a new shot that completes; a service that is down (nothing listens at its address, or it
# answers with an error status): the window's error caption, no history line, and the next shot
# to a working service succeeds.
#
# usage: failures_journey.sh PREFIX-DIR   (beside the stand-in host: tarmikon_desktop_test)
set -uo pipefail
source "$(dirname "$0")/../desktop/desktop.sh"
journey_begin "$1" || exit 1
settings="$(desktop_data_dir)/setting.ini"

# The service of SECTION-KEY in [Services] at ADDRESS.
service_at() { sed -i "s|^$1=.*|$1=$2\r|" "$settings"; }
last_link_in_history() { [ "$(last_upload_field link)" = "$(history_link "$1")" ]; }

echo "== the upload window closed while the host withholds its reply"
fresh_start "Main.Upload=4"
standin_faults 'hang@fastpic.upload'
press Print
check "the upload waits for the reply" wait_until 60 upload_caption_is 'Ожидание ответа от 127.0.0.1'
check "the window closes" close_upload_window
standin_faults
press Print
check "a new shot completes" wait_until 60 upload_done
check "the history holds only its line" history_has 1
check "which is the link of the new upload" last_link_in_history 1
check "and serves its PNG" link_serves_png
close_upload_window

echo "== a service that is down"
write_settings "Main.Upload=3"
service_at HabrEffect "http://127.0.0.1:$(free_port)"
press Print
check "nothing listens: the caption says so" \
    wait_until 60 upload_caption_is 'Ошибка: нет связи с 127.0.0.1'
check "no history line is written" history_has 1
close_upload_window
write_settings "Main.Upload=0"
standin_faults 'status=503@ipicture'
press Print
check "an error status: the caption shows it" \
    wait_until 60 upload_caption_is 'Ошибка: HTTP/1.1 503 Service Unavailable'
check "no history line is written" history_has 1
close_upload_window
standin_faults
write_settings "Main.Upload=4"
press Print
check "the next shot to a working service succeeds" wait_until 60 upload_done
check "with its history line" history_has 2
check "which is the link of the new upload" last_link_in_history 2
check "and serves its PNG" link_serves_png
stop_program

checks_end
