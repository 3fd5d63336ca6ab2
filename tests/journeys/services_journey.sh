#!/usr/bin/env bash
# A region shot with Ctrl+PrintScreen uploaded to each of the five services in turn, the service
# changed in the settings dialog as a person does. The screen shows a pattern whose every pixel
# says where it is, so each link must serve exactly the dragged-out block of the screen.
#
# usage: services_journey.sh PREFIX-DIR
set -uo pipefail
source "$(dirname "$0")/../desktop/desktop.sh"
journey_begin "$1" || exit 1
work=$JOURNEY_TMP

# The pattern: red is x, green is y (each modulo 256), blue their high bits.
pattern_block() {
    python3 - "$@" <<'PYTHON'
import sys
x0, y0, w, h = map(int, sys.argv[1:5])
out = bytearray()
for y in range(y0, y0 + h):
    for x in range(x0, x0 + w):
        out += bytes((x & 255, y & 255, ((x >> 8) << 4) | (y >> 8)))
sys.stdout.buffer.write(out)
PYTHON
}
read -r screen_w screen_h < <(screen_size)
{ printf 'P6\n%s %s\n255\n' "$screen_w" "$screen_h"; pattern_block 0 0 "$screen_w" "$screen_h"; } \
    >"$work/pattern.ppm"
display -window root "$work/pattern.ppm"

# The last history link serves a PNG of exactly the pattern's block X Y W H.
link_serves_block() {
    curl -sf "$(history_links | tail -n1)" -o "$work/served.png" || return 1
    [ "$(identify -format '%w %h' "$work/served.png")" = "$3 $4" ] || return 1
    pattern_block "$@" >"$work/expected.rgb"
    convert "$work/served.png" -depth 8 rgb:- | cmp -s - "$work/expected.rgb"
}
last_upload_went_to() { standin_uploads | tail -n1 | grep -q "\"service\":\"$1\""; }

# Ctrl+PrintScreen and a drag of 120 x 90 pixels from (X, Y), until the stand-in holds N uploads.
# Once more when the overlay closed without a shot: on a busy machine the press can reach the
# screen before the overlay takes the mouse, and the overlay then sees a click.
region_shot() {
    local x=$1 y=$2 count=$3 try
    for try in 1 2; do
        close_any_upload_window || return 1
        press ctrl+Print
        wait_until 30 overlay_window || continue
        xdotool mousemove "$x" "$y" sleep 0.5 mousedown 1 sleep 0.3 \
            mousemove $((x + 60)) $((y + 45)) sleep 0.3 mousemove $((x + 120)) $((y + 90)) \
            sleep 0.3 mouseup 1
        wait_until 30 no_overlay || return 1
        wait_until 90 uploads_are "$count" && return 0
        uploads_are $((count - 1)) || return 1
        echo "the overlay closed without a shot: once more"
    done
    return 1
}

services=(ipicture imageshack radikal habreffect fastpic)
check "the program starts with a tray menu that answers" ready_start "Main.Upload=4"
for index in 0 1 2 3 4; do
    service=${services[$index]}
    echo "== $service"
    check "the settings dialog opens" open_settings
    settings_page 0
    settings_pick ComboBox2 "$index"
    check "$service picked" wait_until 20 settings_selection_is ComboBox2 "$index"
    check "the save hides the dialog" settings_save
    check "Main.Upload=$index written" ini_has "Main.Upload=$index"
    # A block of its own for each service: from (left, top), 120 x 90 pixels.
    left=$((60 + 37 * index)) top=$((80 + 29 * index))
    check "Ctrl+PrintScreen and a drag upload the block" region_shot "$left" "$top" $((index + 1))
    check "to $service" last_upload_went_to "$service"
    check "its link is in the history" wait_until 30 history_has $((index + 1))
    check "the link serves exactly the dragged-out pixels" link_serves_block "$left" "$top" 120 90
done
stop_program

checks_end
