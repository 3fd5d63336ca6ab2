#!/usr/bin/env bash
# Journeys of shots in quick succession, told apart by the colour of the screen at each shot:
# - the full-screen hot key pressed twice within 100 ms gives two uploads: the second press comes
#   while the upload window is shown, and its shot waits for a showing of its own, which starts
#   when the first job has ended;
# - a full-screen shot while the overlay is open is ignored and leaves the overlay's capture as
#   it was;
# - every history line's link serves its own shot, uncorrupted.
#
# usage: quick_shots_journey.sh PREFIX-DIR   (beside the stand-in host: tarmikon_desktop_test)
set -uo pipefail
source "$(dirname "$0")/../desktop/desktop.sh"
journey_begin "$1" || exit 1

green='#208040' red='#C02020' blue='#2040C0'
# All of the screen but the tray's strip at its top.
below_tray=1280x980+0+40
is() { [ "$1" = "$2" ]; }
# LINE COLOUR [AREA]: the picture of history line LINE is of one colour (in AREA).
serves_only() { is "$(link_colours "$(history_link "$1")" "${3:-}")" "$2"; }
# LINE WIDTH HEIGHT
serves_size() { is "$(link_size "$(history_link "$1")")" "$2 $3"; }
is_open() { overlay_window >/dev/null && no_upload_window; }

echo "== the hot key pressed twice within 100 ms"
fresh_start "Main.Upload=4"
screen_colour "$green"
press --delay 50 Print Print
check "each press uploads its shot" wait_until 90 uploads_are 2
check "and the window shows the second one's link" wait_until 60 upload_done
check "two history lines" history_has 2
check "two pictures" test "$(history_link 1)" != "$(history_link 2)"
check "the first, of the whole screen" serves_size 1 1280 1024
check "uncorrupted: the screen's colour everywhere below the tray" serves_only 1 "$green" "$below_tray"
check "the second, of the whole screen" serves_size 2 1280 1024
# The upload window may stand in the middle of the second shot.
check "uncorrupted left of the window's place" serves_only 2 "$green" 400x980+0+40
close_upload_window

echo "== a full-screen shot while the overlay is open"
screen_colour "$red"
press ctrl+Print
check "Ctrl+PrintScreen opens the overlay" wait_until 30 overlay_window
screen_colour "$blue"
press Print
check "PrintScreen leaves it open, with no upload" is_open
drag 300 300 500 450
check "the chosen region is uploaded" wait_until 60 uploads_are 3
check "and its link is shown" wait_until 60 upload_done
check "a third history line" history_has 3
check "of the region's size" serves_size 3 200 150
check "from the overlay's capture, untouched" serves_only 3 "$red"
close_upload_window
check "the PrintScreen on the overlay uploaded nothing" uploads_are 3

echo "== the next shot, and every link serves its own"
press Print
check "a full-screen shot uploads" wait_until 60 uploads_are 4
check "and its link is shown" wait_until 60 upload_done
check "a fourth history line" history_has 4
check "of the screen now" serves_only 4 "$blue" "$below_tray"
check "the first links still serve the first shots" \
    eval 'serves_only 1 "$green" "$below_tray" && serves_only 2 "$green" 400x980+0+40'
check "the third link still serves the region" serves_only 3 "$red"
stop_program

checks_end
