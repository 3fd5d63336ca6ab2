#!/usr/bin/env bash
# The markup editor of the real tarmikon.exe (Other.Edit=1), used as a person uses it: a known
# picture fills the screen, Ctrl+PrintScreen opens the overlay, a drag chooses the region, and
# xdotool draws on it with the toolbar's keys and buttons.
# - Each tool drawn once gives an upload whose PNG shows it (a pixel rule per tool), and the
#   pixels away from the marks are the screen's.
# - Undo takes the last mark off and redo puts it back; the region's handle resizes it and a drag
#   inside (no tool chosen) moves it.
# - Escape, and the right button with nothing drawn, upload nothing; Ctrl+C puts the marked
#   picture on the clipboard (PNG and bitmap) and uploads nothing.
# - PrintScreen (a full-screen shot) opens the editor over the whole screen.
# - With Other.Edit=0 a drag uploads at once, as without the editor.
# - Pictures of the editor at 96 and 144 DPI (editor-96dpi.png, editor-144dpi.png) in
#   build/win64/screenshots/.
#
# usage: editor_journey.sh PREFIX-DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../desktop/desktop.sh"
journey_begin "$1" --screen 1280x1024x24 || exit 1
shots=$(shots_dir)
work=$JOURNEY_TMP
data=$(desktop_data_dir)

pixels() { python3 "$here/editor_pixels.py" "$@"; }
screen_rgb() { import -window root -depth 8 "rgb:$1"; }

read -r sw sh < <(screen_size)
# The rows from here down hold nothing but the picture (the tray lies above).
free_top=40
rows_below_top() { tail -c +$((free_top * sw * 3 + 1)) "$1"; }
# The root window shows PICTURE from now on, under every window; the screen as it then shows it
# (the display may round smoothed edges a little) is kept in shown.rgb.
show_picture() {
    # (display's own status says nothing: it may end with an error after setting the root)
    timeout 60 display +dither -window root "$1" >/dev/null 2>&1
    wait_until 30 screen_settled
}
screen_settled() {
    screen_rgb "$work/settle1.rgb" && sleep 0.3 && screen_rgb "$work/settle2.rgb" &&
        cmp -s "$work/settle1.rgb" "$work/settle2.rgb" && cp "$work/settle2.rgb" "$work/shown.rgb"
}
screen_shows_picture() {
    screen_rgb "$work/now.rgb" && cmp -s <(rows_below_top "$work/now.rgb") <(rows_below_top "$work/shown.rgb")
}
pixels pattern "$sw" "$sh" "$work/pattern.ppm"
show_picture "$work/pattern.ppm"
convert "$work/pattern.ppm" -depth 8 "rgb:$work/pattern.rgb"
check "the screen shows the known picture" \
    cmp -s <(rows_below_top "$work/shown.rgb") <(rows_below_top "$work/pattern.rgb")

overlay_veiled() {
    screen_rgb "$work/now.rgb" && pixels veiled "$work/now.rgb" "$work/screen.rgb" "$sw" 7 300 901 633 250 120
}
toolbar_shown() { probe rect TPickOutForm 1 >/dev/null; }
# A click on button INDEX of the toolbar: a row of 17 square buttons, 28 pixels at 96 DPI, inside
# a padding of 4 (the toolbar is 484 pixels wide at 96 DPI, scaled).
toolbar_click() {
    local x y w h
    read -r x y w h < <(probe rect TPickOutForm 1) && [ -n "$h" ] || return 1
    xdotool mousemove $((x + (4 + 28 * $1 + 14) * w / 484)) $((y + h / 2)) click 1
}

# The region every row chooses: from (100, 100) to (700, 500), 600 x 400 pixels.
left=100 top=100

# Opens the overlay by the region hot key over the screen as it is now (kept in screen.rgb),
# drags out the region and waits for the toolbar; `whole` waits for the full-screen editor of
# PrintScreen instead.
editor_open() {
    wait_until 30 no_overlay && wait_until 30 close_any_upload_window && wait_until 30 screen_shows_picture ||
        return 1
    screen_rgb "$work/screen.rgb" || return 1
    if [ "${1:-}" = whole ]; then
        press Print
        wait_until 60 overlay_window && wait_until 60 toolbar_shown
        return
    fi
    press ctrl+Print
    wait_until 60 overlay_window && wait_until 60 overlay_veiled || return 1
    drag 100 100 700 500
    wait_until 30 toolbar_shown
}

uploads=0
# The upload that the row's gesture ended with: one upload more, its PNG W x H, kept as
# NAME.png and NAME.rgb.
uploaded() {
    local name=$1 width=$2 height=$3
    uploads=$((uploads + 1))
    wait_until 30 no_overlay && wait_until 90 uploads_are "$uploads" &&
        wait_until 30 history_has "$uploads" || return 1
    curl -sf "$(history_links | tail -n1)" -o "$work/$name.png" &&
        [ "$(identify -format '%w %h' "$work/$name.png")" = "$width $height" ] &&
        convert "$work/$name.png" -depth 8 "rgb:$work/$name.rgb"
}
# A pixel rule (editor_pixels.py) on NAME.rgb, a region of WIDTH at (left, top).
rule() {
    local name=$1 width=$2 what=$3
    shift 3
    pixels "$what" "$work/$name.rgb" "$width" "$work/screen.rgb" "$sw" "$left" "$top" "$@"
}

# One row: the editor opened, GESTURE (xdotool) drawn and finished, then each RULE ("what
# arguments...") checked on the 600 x 400 upload.
edit_row() {
    local name=$1 gesture=$2 one
    shift 2
    check "$name: the editor opens on the region" editor_open || return 1
    eval "$gesture"
    check "$name: one upload of the 600x400 region" uploaded "$name" 600 400 || return 1
    for one in "$@"; do
        # shellcheck disable=SC2086
        check "$name: $one" rule "$name" 600 $one
    done
}

# A way to leave the editor without an upload.
no_upload_row() {
    local name=$1 gesture=$2
    check "$name: the editor opens on the region" editor_open || return 1
    eval "$gesture"
    check "$name: the overlay closes" wait_until 30 no_overlay
    check "$name: the program has finished with it" program_answers
    check "$name: no upload window" no_upload_window
    check "$name: nothing uploaded" uploads_are "$uploads"
}

clipboard_offers() { xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx "$1"; }
clipboard_png() {
    timeout 10 xclip -o -selection clipboard -t image/png >"$work/copy.png" 2>/dev/null &&
        [ "$(identify -format '%w %h' "$work/copy.png")" = "600 400" ] &&
        convert "$work/copy.png" -depth 8 "rgb:$work/copy.rgb"
}

echo "== Other.Edit=1: each tool once"
fresh_start "Main.Mode=0" "HotKey.Enable=1" "Other.Edit=1"
check "the program's icon is in the tray" tray_icon_count_is 1
# Red is the first colour (E02020), yellow the second (FFD400), green the third (20B030).
edit_row rectangle 'xdotool key r; drag 200 150 400 300; toolbar_click 13' \
    "is 200 225 E02020" "is 201 150 E02020" "is 399 299 E02020" "unmarked 203 225 300 225 199 225"
edit_row arrow 'xdotool key a 3; drag 200 350 450 250; xdotool key Return' \
    "is 275 320 20B030" "unmarked 275 340 200 250"
edit_row pen 'xdotool key p; drag 150 200 350 200; xdotool key Return' \
    "is 250 200 E02020" "unmarked 250 210"
edit_row marker 'xdotool key m 2; drag 150 400 350 400; xdotool key Return' \
    "marker 250 400 FFD400" "marker 200 403 FFD400" "unmarked 250 430"
edit_row text 'xdotool key t; xdotool mousemove 300 200 click 1; sleep 0.3; xdotool type Tarmikon;
    xdotool key Return Return' \
    "text 300 200 460 240 E02020 40" "unmarked 300 260"
edit_row pixelate 'xdotool key x; drag 423 134 608 287; xdotool key Return' \
    "pixelated 420 130 610 290 10" "unmarked 415 200 615 200 500 125 500 295"

echo "== undo, redo, the handles"
edit_row undo-redo 'xdotool key r; drag 200 150 400 300; xdotool key a; drag 200 350 450 250
    xdotool key p; drag 150 200 350 200; xdotool key ctrl+z ctrl+z ctrl+y Return' \
    "is 200 225 E02020" "is 275 320 E02020" "unmarked 250 200"
check "resize: the editor opens on the region" editor_open &&
    drag 700 500 760 540 && xdotool key Return
check "resize: the bottom right handle makes the region 660x440" uploaded resize 660 440
check "resize: the upload is the screen" rule resize 660 unmarked 100 100 759 539 400 300
check "move: the editor opens on the region" editor_open && drag 400 300 450 330 && xdotool key Return
left=150 top=130
check "move: a drag inside moves the 600x400 region" uploaded move 600 400
check "move: the upload is the screen at (150, 130)" rule move 600 unmarked 150 130 749 529
left=100 top=100

echo "== leaving without an upload"
no_upload_row escape 'xdotool key r; drag 200 150 400 300; xdotool key Escape'
no_upload_row right-button 'xdotool mousemove 300 300 click 3'
no_upload_row copy 'xdotool key r; drag 200 150 400 300; xdotool key ctrl+c'
check "copy: the clipboard offers PNG" wait_until 10 clipboard_offers image/png
check "copy: the clipboard offers a bitmap" clipboard_offers image/bmp
check "copy: the clipboard's PNG is the 600x400 region" clipboard_png
check "copy: with the rectangle" rule copy 600 is 200 225 E02020
check "copy: and the screen inside it" rule copy 600 unmarked 300 225

echo "== PrintScreen: the editor over the whole screen"
check "whole: the editor opens over the whole screen" editor_open whole &&
    xdotool key r && drag 200 150 400 300 && xdotool key Return
left=0 top=0
check "whole: the upload is the whole screen" uploaded whole "$sw" "$sh"
check "whole: with the rectangle" rule whole "$sw" is 200 225 E02020
check "whole: and the screen elsewhere" rule whole "$sw" unmarked 300 225 1000 900
left=100 top=100

# A picture of the editor over a page of a made-up order, with a mark of each tool (the password
# pixelated), the pointer on "Загрузить" for its tooltip.
order_page() {
    convert -size "${sw}x${sh}" xc:'#f3f5f9' -font DejaVu-Sans -fill '#1d2433' -pointsize 28 \
        -annotate +150+170 'Заявка № 4471' -pointsize 18 -fill '#333a48' \
        -annotate +150+230 'Клиент: Иванова Анна Сергеевна' \
        -annotate +150+265 'Телефон: +7 912 555-01-23' \
        -annotate +150+300 'Адрес доставки: ул. Ленина, д. 12, кв. 5' \
        -annotate +150+335 'Пароль к кабинету: Kx7!pq29vL' \
        -annotate +150+400 'Статус: ошибка при оплате, код E-2041' -fill '#2f6fd6' \
        -draw 'rectangle 150,440 420,480' -fill white -annotate +170+468 'Повторить оплату' "$1"
}
editor_screenshot() {
    local file=$1
    check "screenshot: the editor opens" editor_open || return 1
    xdotool key x && drag 335 312 465 342
    xdotool key r && drag 140 374 545 412
    xdotool key a && drag 660 320 552 385
    xdotool key m 2 && drag 232 223 470 223
    xdotool key p 3 && xdotool mousemove 432 458 mousedown 1 mousemove 440 468 mousemove 446 472 \
        mousemove 458 452 mousemove 470 436 mouseup 1
    xdotool key t 1 && xdotool mousemove 560 330 click 1 && sleep 0.3 &&
        xdotool type --delay 60 "$(printf 'код?')"
    xdotool key Return
    local x y w h
    read -r x y w h < <(probe rect TPickOutForm 1)
    xdotool mousemove $((x + (4 + 28 * 13 + 14) * w / 484)) $((y + h / 2))
    sleep 2
    shoot "$file" && echo "saved $file"
    xdotool key Escape
    check "screenshot: the editor closes without an upload" wait_until 30 no_overlay
}
echo "== pictures of the editor"
# (the upload window of the last row first closed: the picture is taken as the screen shows it)
wait_until 30 close_any_upload_window
order_page "$work/order.ppm" && show_picture "$work/order.ppm"
editor_screenshot "$shots/editor-96dpi.png"
stop_program
show_picture "$work/pattern.ppm"

echo "== Other.Edit=0: the drag uploads at once"
standin_clear
uploads=0
fresh_start "Main.Mode=0" "HotKey.Enable=1" "Other.Edit=0"
check "off: the overlay opens veiled" eval 'wait_until 30 screen_shows_picture && screen_rgb "$work/screen.rgb" &&
    press ctrl+Print && wait_until 60 overlay_window && wait_until 60 overlay_veiled'
drag 100 100 700 500
check "off: the upload comes without the editor" uploaded off 600 400
check "off: it is the screen" rule off 600 unmarked 100 100 699 499 400 300
stop_program

echo "== the editor at 144 DPI"
desktop_set_dpi 144
fresh_start "Main.Mode=0" "HotKey.Enable=1" "Other.Edit=1"
show_picture "$work/order.ppm"
editor_screenshot "$shots/editor-144dpi.png"
stop_program
desktop_set_dpi 96

checks_end
