#!/usr/bin/env bash
# The region overlay of the real tarmikon.exe, used as a person uses it: a known picture fills
# the screen (the root window's background), Ctrl+PrintScreen or a tray click opens the overlay,
# and real drags with xdotool choose a block.
# - Drags in the four directions between the same two corners, and one with the right button,
#   each upload a PNG that is that block of the screen, upright, pixel for pixel.
# - A click, a drag along one column and Escape (also in mid-drag) close the overlay and upload
#   nothing.
# - The PNG is 24-bit (colour type 2, depth 8) on a 16-bit display too, and holds the display's
#   pixels (compared at the display's own 5-6-5 bits).
# - A screenshot in mid-drag shows the veil outside, the capture unveiled inside and the dotted
#   red outline; saved at 96 and 144 DPI under build/win64/screenshots/.
#
# usage: overlay_journey.sh PREFIX-DIR
set -uo pipefail
source "$(dirname "$0")/../desktop/desktop.sh"
journey_begin "$1" --screen 1280x1024x24 || exit 1
shots=$(shots_dir)
work=$JOURNEY_TMP

# The pixel work: the pattern, PNG decoding and the comparisons, on raw 8-bit RGB files.
cat >"$work/pixels.py" <<'EOF'
import struct, sys, zlib

def pattern_colour(x, y):
    return ((x * 7 + y) & 255, (y * 5 + (x >> 3)) & 255, ((x ^ y) * 3) & 255)

def read(path):
    with open(path, 'rb') as f:
        return f.read()

def read_png(path):
    data = read(path)
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        sys.exit(path + ': not a PNG')
    pos, idat, ihdr = 8, [], None
    while pos + 8 <= len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b'IHDR':
            ihdr = body
        elif kind == b'IDAT':
            idat.append(body)
        elif kind == b'IEND':
            break
    width, height, depth, kind, _, _, interlace = struct.unpack('>IIBBBBB', ihdr)
    return width, height, depth, kind, interlace, zlib.decompress(b''.join(idat))

def unfilter(width, height, raw, bpp=3):
    stride = width * bpp
    out = bytearray()
    previous = bytearray(stride)
    pos = 0
    for _ in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                c = previous[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        previous = line
    return bytes(out)

def block(screen, screen_width, left, top, width, height):
    return b''.join(screen[((top + y) * screen_width + left) * 3:
                           ((top + y) * screen_width + left + width) * 3] for y in range(height))

def to565(pixels):
    # What a 16-bit display keeps of each pixel: 5 bits of red, 6 of green, 5 of blue.
    keep = (0xF8, 0xFC, 0xF8)
    return bytes(v & keep[i % 3] for i, v in enumerate(pixels))

VEIL = bytes((120 * 255 + 135 * c + 127) // 255 for c in range(256))

def command_pattern(width, height, out):
    with open(out, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (width, height))
        f.write(b''.join(bytes(pattern_colour(x, y)) for y in range(height) for x in range(width)))

def command_shows_pattern(screen, screen_width, screen_height, top, depth):
    # The screen below row `top` shows the known picture: exactly on a 24-bit display; on a
    # 16-bit one within the steps of its 5 and 6 bits per channel.
    got = read(screen)[top * screen_width * 3:]
    want = b''.join(bytes(pattern_colour(x, y))
                    for y in range(top, screen_height) for x in range(screen_width))
    return got == want if depth >= 24 else close(got, want, 10)

def command_same_rows(screen, other, screen_width, top):
    return read(screen)[top * screen_width * 3:] == read(other)[top * screen_width * 3:]

def command_png(path, width, height, screen, screen_width, left, top, depth):
    # The PNG is a 24-bit picture of width x height that is the block at (left, top) of the
    # screen, exactly (depth 24) or as the display keeps it (depth 16).
    w, h, bit_depth, kind, interlace, raw = read_png(path)
    print('png: %dx%d, bit depth %d, colour type %d' % (w, h, bit_depth, kind))
    if (w, h, bit_depth, kind, interlace) != (width, height, 8, 2, 0):
        print('wanted %dx%d, bit depth 8, colour type 2, not interlaced' % (width, height))
        return False
    got = unfilter(w, h, raw)
    want = block(read(screen), screen_width, left, top, width, height)
    if depth < 24:
        got, want = to565(got), to565(want)
    wrong = [i // 3 for i in range(0, len(got), 3) if got[i:i + 3] != want[i:i + 3]]
    if wrong:
        x, y = wrong[0] % w, wrong[0] // w
        print('%d pixels differ from the screen, the first at (%d, %d): %s, screen %s' % (
            len(wrong), left + x, top + y, got[wrong[0] * 3:wrong[0] * 3 + 3].hex(),
            want[wrong[0] * 3:wrong[0] * 3 + 3].hex()))
    return not wrong

def close(got, want, tolerance):
    return all(abs(g - w) <= tolerance for g, w in zip(got, want))

def command_veiled(shown, screen, screen_width, tolerance, *points):
    # The given points of the screen show the capture under the veil.
    shown, screen = read(shown), read(screen)
    for x, y in zip(points[::2], points[1::2]):
        i = (y * screen_width + x) * 3
        if not close(shown[i:i + 3], screen[i:i + 3].translate(VEIL), tolerance):
            return False
    return True

def command_unveiled(shown, screen, screen_width, x, y):
    shown, screen = read(shown), read(screen)
    i = (y * screen_width + x) * 3
    return shown[i:i + 3] == screen[i:i + 3]

def command_mid_drag(shown, screen, screen_width, screen_height, left, top, right, bottom):
    # The overlay in mid-drag over [left, right) x [top, bottom): the veil outside, the capture
    # inside, and on each side of the outline red dots with the capture between them.
    shown, screen = read(shown), read(screen)
    veiled = screen.translate(VEIL)
    good = True
    outside = 0
    for y in range(screen_height):
        row = y * screen_width * 3
        if top <= y < bottom:
            spans = [(0, left), (right, screen_width)]
        else:
            spans = [(0, screen_width)]
        for a, b in spans:
            got, want = shown[row + a * 3:row + b * 3], veiled[row + a * 3:row + b * 3]
            if got != want:
                outside += sum(1 for i in range(0, len(got), 3)
                               if not close(got[i:i + 3], want[i:i + 3], 3))
    print('outside: %d pixels not veiled' % outside)
    good &= outside == 0
    inner = block(shown, screen_width, left + 1, top + 1, right - left - 2, bottom - top - 2)
    capture = block(screen, screen_width, left + 1, top + 1, right - left - 2, bottom - top - 2)
    inside = sum(1 for i in range(0, len(inner), 3) if inner[i:i + 3] != capture[i:i + 3])
    print('inside: %d pixels not the capture' % inside)
    good &= inside == 0
    red = b'\xff\x00\x00'
    for name, points in (
            ('top', [(x, top) for x in range(left, right)]),
            ('bottom', [(x, bottom - 1) for x in range(left, right)]),
            ('left', [(left, y) for y in range(top, bottom)]),
            ('right', [(right - 1, y) for y in range(top, bottom)])):
        dots = gaps = other = 0
        for x, y in points:
            i = (y * screen_width + x) * 3
            got = shown[i:i + 3]
            dots += got == red
            gaps += got != red and got == screen[i:i + 3]
            other += got != red and got != screen[i:i + 3]
        print('%s side: %d red dots, %d unveiled gaps, %d other' % (name, dots, gaps, other))
        good &= dots >= len(points) // 4 and gaps >= len(points) // 4 and other == 0
    return good

def main():
    command = globals()['command_' + sys.argv[1].replace('-', '_')]
    arguments = [int(a) if a.lstrip('-').isdigit() else a for a in sys.argv[2:]]
    result = command(*arguments)
    sys.exit(0 if result is None or result else 1)

main()
EOF
pixels() { python3 "$work/pixels.py" "$@"; }

# The screen as raw 8-bit RGB.
screen_rgb() { import -window root -depth 8 "rgb:$1"; }

# The screen's size and depth, read by use_display.
sw=0 sh=0 depth=24
# The rows from here down hold nothing but the picture (the tray lies above).
free_top=40
# The desktop's display as the test takes it: its size and depth read, the known picture shown.
use_display() {
    read -r sw sh < <(screen_size)
    depth=$(xdpyinfo | sed -n 's/^ *depth of root window: *\([0-9]*\) planes.*/\1/p')
    pixels pattern "$sw" "$sh" "$work/pattern.ppm"
    # The root window shows the picture from now on, under every window.
    timeout 60 display +dither -window root "$work/pattern.ppm" >/dev/null 2>&1
    check "the screen shows the known picture" wait_until 60 background_shown
}
# The screen as it shows the picture, kept in background.rgb.
background_shown() {
    screen_rgb "$work/background.rgb" &&
        pixels shows-pattern "$work/background.rgb" "$sw" "$sh" "$free_top" "$depth"
}
# Nothing is left over the picture.
screen_is_background() {
    screen_rgb "$work/now.rgb" && pixels same-rows "$work/now.rgb" "$work/background.rgb" "$sw" "$free_top"
}

# The tolerance of the veil: the display's own rounding of the blended colours.
veil_tolerance() { [ "$depth" -ge 24 ] && echo 3 || echo 12; }
overlay_veiled() {
    screen_rgb "$work/now.rgb" &&
        pixels veiled "$work/now.rgb" "$work/screen.rgb" "$sw" "$(veil_tolerance)" \
            7 300 400 300 901 633 $((sw - 20)) $((sh - 20)) 250 120
}

# Opens the overlay over the screen as it is now (kept in screen.rgb), by the hot key or a tray
# click (Main.Mode=0), and waits until it shows the veiled capture.
open_overlay() {
    wait_until 30 no_overlay || return 1
    # Nothing of an earlier shot is left over the picture (the tray stays).
    wait_until 30 no_upload_window || return 1
    wait_until 30 screen_is_background || return 1
    screen_rgb "$work/screen.rgb" || return 1
    case $1 in
    key) press ctrl+Print ;;
    tray) click_icon ;;
    esac
    wait_until 60 overlay_window && wait_until 60 overlay_veiled
}

uploads=0
# The last history link's PNG is the block (left, top, width, height) of screen.rgb.
last_upload_is_block() {
    curl -sf "$(history_links | tail -n1)" -o "$work/upload.png" &&
        pixels png "$work/upload.png" "$3" "$4" "$work/screen.rgb" "$sw" "$1" "$2" "$depth"
}

# One drag that uploads: opened by HOW, dragged from (x1, y1) to (x2, y2) with BUTTON; the
# upload must be the block between the corners.
upload_drag() {
    local how=$1 x1=$2 y1=$3 x2=$4 y2=$5 button=$6 name=$7
    local left=$((x1 < x2 ? x1 : x2)) top=$((y1 < y2 ? y1 : y2))
    local width=$((x1 < x2 ? x2 - x1 : x1 - x2)) height=$((y1 < y2 ? y2 - y1 : y1 - y2))
    check "$name: the overlay opens veiled" open_overlay "$how" || return 1
    drag "$x1" "$y1" "$x2" "$y2" "$button"
    uploads=$((uploads + 1))
    check "$name: the overlay closes" wait_until 30 no_overlay
    check "$name: one upload more" wait_until 90 uploads_are "$uploads"
    check "$name: its link is in the history" wait_until 30 history_has "$uploads"
    check "$name: the PNG is the ${width}x${height} block at ($left, $top)" \
        last_upload_is_block "$left" "$top" "$width" "$height"
    cp "$work/upload.png" "$work/$name.png" 2>/dev/null
    check "$name: the upload window closes" close_upload_window
}

# A way to leave the overlay without a shot.
no_upload_leave() {
    local name=$1
    shift
    check "$name: the overlay opens veiled" open_overlay key || return 1
    "$@"
    check "$name: the overlay closes" wait_until 30 no_overlay
    # A shot shows its upload window before the program takes its next message.
    check "$name: the program has finished with it" program_answers
    check "$name: no upload window" no_upload_window
    check "$name: nothing uploaded" uploads_are "$uploads"
}

# Escape with the button still down; the release comes after the overlay has gone.
escape_in_mid_drag() {
    xdotool mousemove 200 200 mousedown 1 mousemove 300 300 key Escape
    wait_until 30 no_overlay
    xdotool mouseup 1
}

# The screen in mid-drag, as mid.png and mid.rgb, shows the rectangle from (200, 150) to
# (520, 390).
mid_drag_shown() {
    shoot "$work/mid.png" && convert "$work/mid.png" -depth 8 "rgb:$work/mid.rgb" &&
        pixels mid-drag "$work/mid.rgb" "$work/screen.rgb" "$sw" "$sh" 200 150 520 390
}

# A screenshot of the overlay in mid-drag from (200, 150) to (520, 390), saved as FILE; the
# drag then ends and uploads its block.
mid_drag_screenshot() {
    local file=$1
    check "mid-drag: the overlay opens veiled" open_overlay key || return 1
    xdotool mousemove 200 150 mousedown 1 mousemove 640 470 mousemove 90 60 mousemove 360 300 \
        mousemove 520 390
    wait_until 60 mid_drag_shown
    cp "$work/mid.png" "$file" && echo "saved $file"
    check "mid-drag: veil outside, the capture inside, red dots around" \
        pixels mid-drag "$work/mid.rgb" "$work/screen.rgb" "$sw" "$sh" 200 150 520 390
    xdotool mouseup 1
    uploads=$((uploads + 1))
    check "mid-drag: the drag ends with its upload" wait_until 90 uploads_are "$uploads"
    check "mid-drag: its link is in the history" wait_until 30 history_has "$uploads"
    check "mid-drag: the PNG is the 320x240 block at (200, 150)" \
        last_upload_is_block 200 150 320 240
    check "mid-drag: the upload window closes" close_upload_window
}

echo "== a 24-bit display: the four directions, the right button, and no shot"
use_display
fresh_start "Main.Mode=0" "HotKey.Enable=1"
check "the program's icon is in the tray" tray_icon_count_is 1
upload_drag key 150 200 457 391 1 down-right
upload_drag key 457 391 150 200 1 up-left
upload_drag key 457 200 150 391 1 down-left
upload_drag key 150 391 457 200 1 up-right
check "the four uploads are the same picture" \
    bash -c "cd '$work' && cmp down-right.png up-left.png && cmp down-right.png down-left.png &&
             cmp down-right.png up-right.png"
upload_drag tray 873 650 600 500 3 right-button
no_upload_leave click close_overlay
no_upload_leave one-column drag 300 200 300 420
no_upload_leave escape xdotool key Escape
no_upload_leave escape-in-mid-drag escape_in_mid_drag
# A leave that later turned into a shot would show here as one upload too many.
upload_drag key 10 30 11 31 1 one-pixel
check "no upload beyond the shots" uploads_are "$uploads"

echo "== the overlay in mid-drag at 96 DPI"
mid_drag_screenshot "$shots/overlay-96dpi.png"
stop_program

echo "== the overlay in mid-drag at 144 DPI"
desktop_set_dpi 144
standin_clear
uploads=0
fresh_start "Main.Mode=0" "HotKey.Enable=1"
mid_drag_screenshot "$shots/overlay-144dpi.png"
stop_program
desktop_set_dpi 96

echo "== a 16-bit display: the PNG is 24-bit all the same"
desktop_stop
standin_clear
uploads=0
desktop_start --screen 1280x1024x16 || exit 1
use_display
fresh_start "Main.Mode=0" "HotKey.Enable=1"
upload_drag key 457 391 150 200 1 16-bit
stop_program

checks_end
