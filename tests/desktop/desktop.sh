# A desktop for driving the real tarmikon.exe as a person would, shared by the GUI tests and
# the run command. Source it, then:
#
#   desktop_start [--screen WxHxD]         a private Xvfb (own display number), openbox and
#                                          trayer; DISPLAY exported
#   journey_begin DIR [--screen WxHxD]     the start of a test script: desktop_start and
#                                          desktop_prefix DIR, everything stopped at its exit,
#                                          and JOURNEY_TMP a folder of its own until then
#   desktop_prefix DIR [--dpi N]           the Wine prefix DIR (made once, then reused) as
#                                          WINEPREFIX, its display DPI set (default 96)
#   shots_dir                              the folder of the tests' screenshots (made)
#   desktop_set_dpi N                      the DPI of programs started from now on
#   desktop_data_dir                       the program's data folder in the prefix (Unix path)
#   program_start [ARGUMENT...]            starts tarmikon.exe; its pid in PROGRAM_PID
#   wait_until SECONDS COMMAND...          runs COMMAND every 0.2 s until it succeeds
#   tray_icons                             X windows docked in the tray, one per line
#   visible_windows NAME-REGEX             mapped X windows whose title matches
#   window_size WINDOW                     "W H" of an X window
#   click WINDOW [BUTTON]                  a click in the middle of WINDOW
#   shoot FILE [WINDOW]                    a PNG screenshot of the screen (or of WINDOW)
#   clipboard_text                         the X clipboard as text
#   reg_query KEY VALUE                    a value from the prefix's registry
#   write_settings [Section.Key=VALUE...]  setting.ini with the first-run values, the given ones
#                                          changed, and a [Services] section pointing every
#                                          service at the stand-in host (TARMIKON_STANDIN_PORTS)
#   import_sample_uploader [SCHEME]        the sample custom uploader for the stand-in's custom
#                                          API in the data folder's uploaders folder
#   standin_uploads                        the upload requests the stand-in host accepted, as
#                                          JSON lines
#   history_links                          the links of history.txt, one per line
#   probe ARGUMENT...                      window_probe.exe (tests/desktop/window_probe.cpp):
#                                          windows, list CLASS, rect CLASS ID, text CLASS [ID],
#                                          lines CLASS ID, focus CLASS, answers CLASS
#   control_rect CLASS ID                  "X Y W H" of control ID of the window of CLASS
#   click_control CLASS ID [BUTTON]        a click in the middle of that control
#   control_text CLASS [ID]                the text of the window of CLASS (or of its control)
#   desktop_stop                           stops everything started here (also at exit)
#
# The steps and checks of the tests and journeys that drive the program:
#   check DESCRIPTION COMMAND...           prints ok/FAILED and counts the failures in FAILURES;
#                                          fails as COMMAND did
#   checks_end                             prints the count; fails when any check failed
#   fresh_start [Section.Key=VALUE...]     an empty data folder (settings written when given),
#                                          the program started, its tray icon waited for and its
#                                          start finished (settings read, hot keys registered)
#   stop_program                           every copy ended as the menu's exit does (checked:
#                                          one was running, and it ended)
#   program_ended                          the last copy started has ended
#   program_answers                        the program's main window (hidden) answers a probe:
#                                          its window thread has finished what it was doing
#   says_no COMMAND...                     COMMAND answered "no": exit status 1 exactly (a failure
#                                          of Wine or of the call is no answer)
#   icon                                   the (first) tray icon's X window
#   icon_centre                            "X Y": the middle of that icon on the screen
#   click_icon [BUTTON]                    a click there
#   single_click X Y [BUTTON]              a click that is never the second half of a double
#                                          click (click_control, click_icon and
#                                          close_upload_window click through it)
#   key_to WINDOW KEYS...                  keys pressed with the keyboard focus on WINDOW
#   press KEYS...                          keys pressed with the focus on the tray icon (a hot
#                                          key reaches Wine only while one of its windows has it)
#   overlay_window / no_overlay            the region overlay over the whole screen, or none
#   close_overlay                          a click on it without a drag
#   drag X1 Y1 X2 Y2 [BUTTON]              a drag on the screen from one corner to the other
#   open_menu / menu_window / choose ITEM  the tray menu (shot, settings, history, page, exit)
#   uploads_are N / history_has N          the stand-in's accepted uploads / history lines
#   standin_clear                          forgets the stand-in's records
#   probe_free MOD / probe_held MOD        whether another program can register PrintScreen
#                                          with MOD (none, ctrl, alt, shift)
#   link_serves_png                        the last history link serves a PNG
#   record_browser FILE                    the prefix's "browser" (Wine's winebrowser starts the
#                                          first program of its list) appends each address it
#                                          is given to FILE (and FILE.sh is its script)
#
# The journeys' steps and checks (the last block of this file):
#   standin_faults [FAULT...]              the stand-in's fault modes (tools/standin_hosts/
#                                          faults.h); none clears them and releases withheld
#                                          replies
#   last_upload_field NAME                 a member of the stand-in's last accepted upload record
#   free_port                              a loopback port on which nothing listens
#   upload_window                          the upload window, when shown (its `probe windows` line)
#   upload_caption / upload_caption_is T   its caption / whether it is T
#   upload_done                            its caption says the link is there
#   upload_link                            the text of its link box
#   close_upload_window                    a click on the close button of its title bar (at
#                                          any DPI); waits until it has gone
#   close_any_upload_window                the same when it shows
#   message_box_over_upload                a message box owned by the upload window is shown
#   message_box_caption / message_box_text its caption / its text (line breaks as "\n")
#   no_message_box_anywhere                no message box of any owner is shown
#   answer_message_box                     a click on its OK button
#   screen_colour COLOUR                   the screen's background painted in one colour
#   link_colours URL [WxH+X+Y]             the distinct colours (#RRGGBB) of the PNG that URL
#                                          serves, or of that area of it
#   link_size URL                          "W H" of that PNG
#   history_link N                         the link of history line N
#
# Everything started here is stopped by pid, and Wine by `wineserver -k` on its own prefix.

DESKTOP_PIDS=()
DESKTOP_OPENBOX_CONFIG=""
PROGRAM_PID=""
DESKTOP_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
DESKTOP_EXE=${TARMIKON_EXE:-$DESKTOP_ROOT/build/win64/shell/tarmikon.exe}
DESKTOP_HOTKEY_PROBE=${TARMIKON_HOTKEY_PROBE:-$DESKTOP_ROOT/build/win64/tests/shell/hotkey_probe.exe}
DESKTOP_CLOSER=${TARMIKON_CLOSER:-$DESKTOP_ROOT/build/win64/tests/shell/close_tarmikon.exe}
DESKTOP_PROBE=${TARMIKON_WINDOW_PROBE:-$DESKTOP_ROOT/build/win64/tests/desktop/window_probe.exe}

desktop_fail() {
    echo "desktop: $*" >&2
    return 1
}

wait_until() {
    local seconds=$1
    shift
    local tries=$((seconds * 5))
    while [ "$tries" -gt 0 ]; do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.2
        tries=$((tries - 1))
    done
    return 1
}

desktop_start() {
    local screen=1280x1024x24
    while [ $# -gt 0 ]; do
        case $1 in
        --screen) screen=$2; shift ;;
        *) desktop_fail "desktop_start: unknown $1"; return 1 ;;
        esac
        shift
    done
    local display_file
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    DESKTOP_PIDS+=($!)
    wait_until 20 test -s "$display_file" || { rm -f "$display_file"; desktop_fail "Xvfb did not start"; return 1; }
    export DISPLAY=":$(head -n1 "$display_file")"
    rm -f "$display_file"
    # openbox as Debian sets it up, less its PrintScreen keys (a screenshot tool of its own): a
    # key the window manager takes never reaches the program's hot keys.
    DESKTOP_OPENBOX_CONFIG=$(mktemp --suffix=.xml)
    awk '/<keybind key="(A-)?Print">/ { skip = 1 } !skip { print } skip && /<\/keybind>/ { skip = 0 }' \
        /etc/xdg/openbox/rc.xml >"$DESKTOP_OPENBOX_CONFIG"
    openbox --sm-disable --config-file "$DESKTOP_OPENBOX_CONFIG" >/dev/null 2>&1 &
    DESKTOP_PIDS+=($!)
    wait_until 20 xprop -root _NET_SUPPORTING_WM_CHECK || { desktop_fail "openbox did not start"; return 1; }
    # A tray of a fixed width: one that grows as an icon docks is moved by openbox at that very
    # moment, and Wine, which placed the icon before the move, then sends the icon's clicks
    # nowhere (seen for the first icon of a new desktop).
    trayer --edge top --align right --widthtype pixel --width 96 --height 24 --SetDockType true \
        --expand true --transparent false >/dev/null 2>&1 &
    DESKTOP_PIDS+=($!)
    wait_until 60 tray_window || { desktop_fail "trayer did not start"; return 1; }
}

# The tray's panel window (trayer's).
tray_window() {
    xwininfo -root -tree 2>/dev/null | awk '/\("panel" "trayer"\)/ && !found { print $1; found = 1 } END { exit !found }'
}

journey_begin() {
    local prefix=$1
    shift
    JOURNEY_TMP=$(mktemp -d)
    trap 'desktop_stop; rm -rf "$JOURNEY_TMP"' EXIT
    desktop_start "$@" && desktop_prefix "$prefix"
}

# The folder the tests keep their screenshots in (docs/ takes its pictures from there).
shots_dir() {
    mkdir -p "$DESKTOP_ROOT/build/win64/screenshots" && echo "$DESKTOP_ROOT/build/win64/screenshots"
}

desktop_prefix() {
    local dir=$1 dpi=96
    shift
    [ "${1:-}" = --dpi ] && dpi=$2
    export WINEPREFIX=$dir
    export WINEDEBUG=${WINEDEBUG:--all}
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
    mkdir -p "$(dirname "$dir")"
    if [ ! -f "$dir/system.reg" ]; then
        wineboot -i >/dev/null 2>&1 || { desktop_fail "wineboot failed"; return 1; }
    fi
    "$DESKTOP_ROOT/scripts/link-wine-fonts.sh"
    # Wine's windows are not handed to the window manager: they keep the frames and places the
    # program gives them, as on Windows, and Wine gives them the keyboard focus itself.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    desktop_set_dpi "$dpi"
    wineserver -w
}

# The display DPI that programs started from now on see (Wine's LogPixels).
desktop_set_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

desktop_data_dir() {
    echo "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Tarmikon"
}

program_start() {
    wine "$DESKTOP_EXE" "$@" >/dev/null 2>&1 &
    PROGRAM_PID=$!
    DESKTOP_PIDS+=("$PROGRAM_PID")
}

# X windows docked in the tray (Wine's icons are windows of its explorer.exe).
tray_icons() {
    local tray
    tray=$(tray_window) || return 1
    xwininfo -tree -id "$tray" 2>/dev/null | awk '/"explorer.exe"/ { print $1 }'
}

tray_icon_count_is() {
    [ "$(tray_icons | wc -l)" -eq "$1" ]
}

visible_windows() {
    xdotool search --onlyvisible --name "$1" 2>/dev/null
}

window_size() {
    xdotool getwindowgeometry --shell "$1" | sed -n 's/^WIDTH=//p;s/^HEIGHT=//p' | paste -sd' '
}

# A single click at X Y (with BUTTON): never the second half of a double click. Two clicks at
# one place within the double-click time (500 ms) are one double click for the window under them,
# even when it has been hidden and shown again in between: the second would be taken as
# WM_NCLBUTTONDBLCLK or WM_LBUTTONDBLCLK, which a close box or a button ignores. A person does not
# click a window that quickly after it shows; a script does, so it waits out the rest of that time.
DESKTOP_LAST_CLICK=""
single_click() {
    local x=$1 y=$2 button=${3:-1} now last_x last_y last_ms
    now=$(date +%s%3N)
    if [ -n "$DESKTOP_LAST_CLICK" ]; then
        read -r last_x last_y last_ms <<<"$DESKTOP_LAST_CLICK"
        if [ $(((x - last_x) * (x - last_x) + (y - last_y) * (y - last_y))) -le 16 ] &&
            [ $((now - last_ms)) -lt 600 ]; then
            sleep "0.$(printf %03d $((600 - (now - last_ms))))"
        fi
    fi
    xdotool mousemove "$x" "$y" click "$button"
    DESKTOP_LAST_CLICK="$x $y $(date +%s%3N)"
}

click() {
    local window=$1 button=${2:-1}
    local w h
    read -r w h < <(window_size "$window")
    xdotool mousemove --window "$window" $((w / 2)) $((h / 2)) click "$button"
}

shoot() {
    local file=$1 window=${2:-root}
    import -window "$window" "$file"
}

clipboard_text() {
    timeout 10 xclip -o -selection clipboard -t UTF8_STRING
}

reg_query() {
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v v="$2" '$1 == v { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}

# The port of a stand-in service from TARMIKON_STANDIN_PORTS ("ipicture=P imageshack=P ...").
standin_port() {
    local pair
    for pair in ${TARMIKON_STANDIN_PORTS:-}; do
        [ "${pair%%=*}" = "$1" ] && echo "${pair#*=}" && return 0
    done
    return 1
}

# The [Services] section pointing every service at the stand-in host.
services_section() {
    local shack
    shack=$(standin_port imageshack)
    printf '[Services]\r\n'
    printf 'IPicture=http://127.0.0.1:%s\r\n' "$(standin_port ipicture)"
    printf 'ImageShackLogin=http://my.imageshack.test:%s\r\n' "$shack"
    printf 'ImageShackUpload=http://load.imageshack.test:%s\r\n' "$shack"
    printf 'ImageShackCookieDomain=imageshack.test\r\n'
    printf 'Radikal=http://127.0.0.1:%s\r\n' "$(standin_port radikal)"
    printf 'HabrEffect=http://127.0.0.1:%s\r\n' "$(standin_port habreffect)"
    printf 'FastPic=http://127.0.0.1:%s\r\n' "$(standin_port fastpic)"
}

# Replaces the [Services] section of an existing setting.ini, keeping every other line.
update_services_section() {
    local file=$1 kept
    kept=$(awk 'BEGIN { skip = 0 } /^\[/ { skip = ($0 ~ /^\[Services\]/) } !skip' "$file") || return 1
    { printf '%s\n' "$kept"; services_section; } >"$file.new" && mv "$file.new" "$file"
}

# Imports the sample custom uploader (tools/standin_hosts/sample-uploader.sxcu) pointing at the
# stand-in's custom API over SCHEME (http, the default, or https for a stand-in serving it with
# --tls), as the program's import leaves it: the file in the data folder's uploaders folder under
# its name.
import_sample_uploader() {
    local dir scheme=${1:-http}
    dir="$(desktop_data_dir)/uploaders"
    mkdir -p "$dir"
    sed "s|http://standin.invalid|$scheme://127.0.0.1:$(standin_port custom)|" \
        "$DESKTOP_ROOT/tools/standin_hosts/sample-uploader.sxcu" >"$dir/Stand-in custom API.sxcu"
}

write_settings() {
    local -A values=(
        [Main.Mode]=0 [Main.Upload]=4 [Main.Save]=0 [Main.Directory]=
        [Radikal.Enable]=0 [Radikal.Login]= [Radikal.Password]=
        [ImagesHack.Enable]=0 [ImagesHack.Login]= [ImagesHack.Password]=
        [Ipicture.Enable]=0 [Ipicture.Login]= [Ipicture.Password]=
        [Other.History]=1 [HotKey.Enable]=1 [HotKey.Key1]=1 [HotKey.Key2]=0
    )
    local setting
    for setting in "$@"; do
        values[${setting%%=*}]=${setting#*=}
    done
    local dir section key
    dir=$(desktop_data_dir)
    mkdir -p "$dir"
    {
        for section in Main Radikal ImagesHack Ipicture Other HotKey; do
            printf '[%s]\r\n' "$section"
            for key in "${!values[@]}"; do
                [ "${key%%.*}" = "$section" ] && printf '%s=%s\r\n' "${key#*.}" "${values[$key]}"
            done
        done
        if [ -n "${TARMIKON_STANDIN_PORTS:-}" ]; then
            services_section
        fi
    } >"$dir/setting.ini"
}

standin_uploads() {
    curl -sf "http://127.0.0.1:$(standin_port fastpic)/__standin/requests" |
        grep '"stage":"upload"' | grep '"verdict":"accepted"'
}

standin_upload_count_is() {
    [ "$(standin_uploads | wc -l)" -eq "$1" ]
}

history_links() {
    local file
    file="$(desktop_data_dir)/history.txt"
    [ -f "$file" ] && tr -d '\r' <"$file" | sed -n 's/.* | //p'
}

probe() {
    wine "$DESKTOP_PROBE" "$@" 2>/dev/null | tr -d '\r'
    return "${PIPESTATUS[0]}"
}

control_rect() {
    probe rect "$1" "$2"
}

click_control() {
    local x y w h
    read -r x y w h < <(control_rect "$1" "$2") && [ -n "$h" ] || return 1
    single_click $((x + w / 2)) $((y + h / 2)) "${3:-1}"
}

control_text() {
    probe text "$@"
}

desktop_stop() {
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k >/dev/null 2>&1 || true
        if [ "${DESKTOP_DROP_PREFIX:-0}" = 1 ]; then
            timeout 60 wineserver -w >/dev/null 2>&1
            rm -rf "$WINEPREFIX"
        fi
    fi
    local i
    for ((i = ${#DESKTOP_PIDS[@]} - 1; i >= 0; i--)); do
        kill "${DESKTOP_PIDS[$i]}" 2>/dev/null
        wait "${DESKTOP_PIDS[$i]}" 2>/dev/null
    done
    DESKTOP_PIDS=()
    rm -f "$DESKTOP_OPENBOX_CONFIG"
}

FAILURES=0
check() {
    local description=$1
    shift
    if "$@"; then
        echo "ok: $description"
    else
        echo "FAILED: $description"
        FAILURES=$((FAILURES + 1))
        return 1
    fi
}

# With TARMIKON_DROP_PREFIXES=1 (the whole suite's run) a run that passed removes its Wine prefix
# as it ends: kept, the desktop tests' prefixes take some 700 MB each. A failed run keeps its
# prefix to look into.
checks_end() {
    echo "== $FAILURES failed"
    [ "$FAILURES" -eq 0 ] || return 1
    [ "${TARMIKON_DROP_PREFIXES:-0}" = 1 ] && DESKTOP_DROP_PREFIX=1
    return 0
}

fresh_start() {
    rm -rf "$(desktop_data_dir)"
    [ $# -gt 0 ] && write_settings "$@"
    program_start
    program_started
}

# COUNT copies (1 when not given) show their icons and have finished their start. The icon shows
# before the settings are read and the hot keys registered; a main window answers once its
# copy's start is over, so a key pressed after this reaches a hot key that is there.
program_started() {
    local count=${1:-1}
    wait_until 180 tray_icon_count_is "$count" && wait_until 60 program_answers "$count"
}

# Wine's desktop process, which holds the tray icons, stays. A copy that does not end is a
# fault, and is killed so that the test goes on.
program_ended() { ! kill -0 "$PROGRAM_PID" 2>/dev/null; }
# The closer fails when no copy runs: a copy that had already ended is no end on request.
ends_when_asked() { wine "$DESKTOP_CLOSER" >/dev/null 2>&1 && wait_until 60 program_ended; }
stop_program() {
    check "the program ends when asked to" ends_when_asked || kill "$PROGRAM_PID" 2>/dev/null
    wait "$PROGRAM_PID" 2>/dev/null
    wait_until 60 tray_icon_count_is 0
}

# Asked again for a while when not found: the walk of the X window tree fails now and then
# while Wine creates or destroys a window, and a click meant for the icon would hit the root
# window (where openbox opens its own menu).
icon() {
    local tries=25 window
    while [ "$tries" -gt 0 ]; do
        window=$(tray_icons | head -n1)
        [ -n "$window" ] && echo "$window" && return 0
        sleep 0.2
        tries=$((tries - 1))
    done
    return 1
}

# The middle of the (first) tray icon on the screen, "X Y", read afresh: xdotool given a window
# id that has just gone (Wine makes and drops windows of its own as it starts) sends its pointer
# to the screen's corner instead.
icon_centre() {
    local window x y w h
    window=$(icon) && [ -n "$window" ] || return 1
    read -r x y w h < <(xwininfo -id "$window" 2>/dev/null | awk '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')
    [ -n "$h" ] || return 1
    echo "$((x + w / 2)) $((y + h / 2))"
}

click_icon() {
    local x y
    read -r x y < <(icon_centre) && [ -n "$y" ] || return 1
    single_click "$x" "$y" "${1:-1}"
}

# Keys sent with the keyboard focus on WINDOW first (arguments of xdotool key).
key_to() {
    local window=$1
    shift
    [ -n "$window" ] || return 1
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    xdotool key "$@"
}

press() { key_to "$(icon)" "$@"; }

screen_size() {
    xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p'
}

overlay_window() {
    local window w h sw sh
    read -r sw sh < <(screen_size)
    for window in $(xdotool search --onlyvisible --classname '^tarmikon.exe$' 2>/dev/null); do
        read -r w h < <(window_size "$window")
        [ "$w" = "$sw" ] && [ "$h" = "$sh" ] && echo "$window" && return 0
    done
    return 1
}

no_overlay() { ! overlay_window; }

close_overlay() {
    click "$(overlay_window)"
    wait_until 20 no_overlay
}

drag() {
    xdotool mousemove "$1" "$2" mousedown "${5:-1}" mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2)) \
        mousemove "$3" "$4" mouseup "${5:-1}"
}

# The open popup menu: a small unnamed window of the program.
menu_window() {
    local window w h
    for window in $(xdotool search --onlyvisible --classname '^tarmikon.exe$' 2>/dev/null); do
        [ -z "$(xdotool getwindowname "$window")" ] || continue
        read -r w h < <(window_size "$window")
        [ "$w" -lt 400 ] && [ "$h" -gt 60 ] && [ "$h" -lt 300 ] && echo "$window" && return 0
    done
    return 1
}

# Clicked again when no menu came: the first click on an icon just docked is now and then lost.
open_menu() {
    local try
    for try in 1 2 3; do
        click_icon 3 || return 1
        wait_until 10 menu_window && return 0
    done
    return 1
}

# A key for the open menu. Wine gives the keyboard focus to none of its windows when it opens a
# tray menu (Windows gives it to the menu), and openbox keeps it on a window of its own: the
# focus is put on the menu first, where a person's keys would go on Windows.
menu_key() { key_to "$(menu_window)" "$1"; }

# Chooses a menu item by its place: five items of one height and two separators of half that.
choose() {
    local centre menu w h
    case $1 in
    shot) centre=9 ;; settings) centre=36 ;; history) centre=54 ;; page) centre=81 ;; exit) centre=99 ;;
    *) desktop_fail "choose: no item $1"; return 1 ;;
    esac
    menu=$(menu_window) || return 1
    read -r w h < <(window_size "$menu")
    xdotool mousemove --window "$menu" $((w / 2)) $((h * centre / 108)) click 1
}

uploads_are() { standin_upload_count_is "$1"; }
history_has() { [ "$(history_links | wc -l)" -eq "$1" ]; }

standin_clear() {
    curl -sf -X POST "http://127.0.0.1:$(standin_port fastpic)/__standin/requests/clear" >/dev/null
}

says_no() {
    "$@" >/dev/null 2>&1
    [ $? -eq 1 ]
}

# hotkey_probe.exe: 0 free, 1 held, anything else no answer.
probe_free() { wine "$DESKTOP_HOTKEY_PROBE" "$1" >/dev/null 2>&1; }
probe_held() { says_no wine "$DESKTOP_HOTKEY_PROBE" "$1"; }

# The main window answers (with COUNT: at least COUNT copies' main windows, and all of them).
program_answers() { probe answers TMainForm "$@" >/dev/null; }

record_browser() {
    printf '#!/bin/sh\necho "$@" >>"%s"\n' "$1" >"$1.sh" && chmod +x "$1.sh" &&
        wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$1.sh" /f \
            >/dev/null 2>&1
}

link_serves_png() {
    [ "$(curl -sf "$(history_links | tail -n1)" | head -c 8 | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ]
}

# --- The journeys' steps and checks (tests/journeys/) ---

standin_faults() {
    local port
    port=$(standin_port fastpic) || return 1
    printf '%s\n' "$@" | curl -sf -X POST --data-binary @- "http://127.0.0.1:$port/__standin/faults" >/dev/null
}

last_upload_field() {
    standin_uploads | tail -n1 | python3 -c 'import json, sys; print(json.loads(sys.stdin.read())[sys.argv[1]])' "$1"
}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The probe's list of windows, then the lines that match: status 2 when the probe failed, so
# that a failed probe never reads as "none shown".
probe_windows_grep() {
    local windows
    windows=$(probe windows) || return 2
    grep "$1" <<<"$windows"
}
upload_window() { probe_windows_grep '^TUploadForm '; }
no_upload_window() { says_no upload_window; }
upload_caption() { control_text TUploadForm; }
upload_caption_is() { [ "$(upload_caption)" = "$1" ]; }
upload_done() { upload_caption_is 'Готово! Ссылка на скриншот'; }

# The link box: the edit control of the upload window.
upload_link() {
    probe list TUploadForm | awk '$2 == "Edit" && !found { for (i = 8; i <= NF; i++) printf "%s%s", $i, (i < NF ? " " : ""); print ""; found = 1 }'
}

# The close button sits at the right end of the title bar, whose height is the gap between the
# window's top and its client area (Button1 lies 7 pixels below the client area's top at 96 DPI).
close_upload_window() {
    local wx wy ww wh bx by bw bh
    read -r _ wx wy ww wh _ < <(upload_window) && [ -n "$wh" ] || return 1
    read -r bx by bw bh < <(control_rect TUploadForm 1) && [ -n "$bh" ] || return 1
    local bar=$((by - bh * 7 / 20 - wy))
    local x=$((wx + ww - bar / 2 - 2)) y=$((wy + bar / 2 + 1))
    single_click "$x" "$y"
    wait_until 20 no_upload_window && return 0
    {
        echo "close_upload_window: the window is still there 20 s after a click on its close box at $x,$y"
        probe windows
        xdotool getmouselocation
        echo "X keyboard focus: $(xdotool getwindowfocus -f getwindowname 2>&1)"
    } >&2
    return 1
}
# A shot while the upload window shows waits until the window is free: a person who wants each
# shot on its own closes it first.
close_any_upload_window() { no_upload_window || close_upload_window; }

message_box_over_upload() { probe_windows_grep '^#32770 .* TUploadForm ' >/dev/null; }
message_box_caption() { control_text '#32770'; }
# The text of a message box is its static control 0xFFFF.
message_box_text() { control_text '#32770' 65535; }

no_message_box() { says_no message_box_over_upload; }
no_message_box_anywhere() { says_no probe_windows_grep '^#32770 '; }

# OK is the button IDOK (1).
answer_message_box() {
    click_control '#32770' 1 && wait_until 20 no_message_box
}

screen_colour() { xsetroot -solid "$1"; }

# The served PNG in a temporary file, for ImageMagick.
link_png() {
    local file
    file=$(mktemp --suffix=.png)
    curl -sf -o "$file" "$1" && echo "$file" && return 0
    rm -f "$file"
    return 1
}

link_colours() {
    local file
    file=$(link_png "$1") || return 1
    convert "$file" ${2:+-crop "$2" +repage} -unique-colors -depth 8 txt:- |
        awk 'NR > 1 { print toupper($3) }'
    rm -f "$file"
}

link_size() {
    local file
    file=$(link_png "$1") || return 1
    identify -format '%w %h\n' "$file"
    rm -f "$file"
}

history_link() { history_links | sed -n "$1p"; }

# --- The settings dialog and the history window, for the journeys that go through them ---
# Controls are named as in shell/setting_form_win.h (their ids are 100 + their ControlIndex);
# every helper finds its control afresh, so a window moved or laid out again is still hit.
#   settings_id NAME                       the id of a control of the settings dialog
#   settings_shown / history_shown         whether the window is visible (settings_hidden,
#                                          history_hidden: not)
#   open_settings / open_history           the tray menu's item; waits until the window shows
#   settings_line NAME                     the probe's line of the control: ID CLASS X Y W H
#                                          FLAGS [sel=N] TEXT
#   settings_flags NAME                    its flags: v (visible), e (enabled), c (checked)
#   settings_has NAME FLAGS                whether its flags are exactly FLAGS
#   settings_selection NAME                the selected item of a list (or the page in front)
#   settings_text NAME                     its text
#   settings_click NAME [BUTTON]           a click in the middle of it
#   settings_caption_click NAME            a click on a group box's caption text
#   settings_page N                        page N in front (0 "Общие", 1 "Авторизация",
#                                          2 "Другие"), by a click on its tab
#   settings_pick NAME INDEX               item INDEX of a drop-down list, picked by a click
#   settings_save                          a click on "Сохранить и закрыть"; waits until hidden
#   ini_value SECTION KEY                  a value of setting.ini as the file holds it
#   ini_has Section.Key=VALUE...           whether setting.ini holds all these values
#   box_text / box_says TEXT / no_box      the text of the program's open message box
#   popup_item N COUNT                     a click on item N (from 0) of the open popup menu of
#                                          COUNT items of one height

# The ids, read from the dialog's own list of its controls: the n-th name of ControlIndex (from
# 0) is control 100 + n (kIdBase).
declare -A SETTINGS_IDS=()
settings_read_ids() {
    local name index=0
    for name in $(sed -n '/enum ControlIndex/,/kControlCount/p' "$DESKTOP_ROOT/shell/setting_form_win.h" |
        sed -n 's/^ *k\([A-Za-z0-9]*\),.*/\1/p'); do
        SETTINGS_IDS[$name]=$((100 + index))
        index=$((index + 1))
    done
}
settings_read_ids

settings_id() {
    [ -n "${SETTINGS_IDS[$1]:-}" ] || { desktop_fail "no settings control $1"; return 1; }
    echo "${SETTINGS_IDS[$1]}"
}

settings_shown() { probe text TSettingForm >/dev/null; }
history_shown() { probe text THistoryForm >/dev/null; }
settings_hidden() { says_no settings_shown; }
history_hidden() { says_no history_shown; }

# A second try when the window did not show: a click on a menu item can be lost on a busy
# machine (Escape closes the menu if it is still open).
open_settings() { menu_command settings settings_shown; }
open_history() { menu_command history history_shown; }
menu_command() {
    local try
    for try in 1 2; do
        open_menu && choose "$1" && wait_until 30 "$2" && return 0
        menu_window >/dev/null && menu_key Escape
    done
    return 1
}

settings_line() {
    local id
    id=$(settings_id "$1") || return 1
    probe list TSettingForm | awk -v id="$id" '$1 == id && !found { print; found = 1 } END { exit !found }'
}

settings_flags() { settings_line "$1" | awk '{ print $7 }'; }
settings_has() { [ "$(settings_flags "$1")" = "$2" ]; }
settings_selection() { settings_line "$1" | sed -n 's/.* sel=\(-\?[0-9]*\).*/\1/p'; }
settings_selection_is() { [ "$(settings_selection "$1")" = "$2" ]; }
settings_text() { control_text TSettingForm "$(settings_id "$1")"; }
settings_text_is() { [ "$(settings_text "$1")" = "$2" ]; }

settings_click() {
    click_control TSettingForm "$(settings_id "$1")" "${2:-1}"
}

# The caption of a group box starts after the check box over its first spaces: a point on its
# text, a little right of the box.
settings_caption_click() {
    local x y w h
    read -r x y w h < <(control_rect TSettingForm "$(settings_id "$1")") && [ -n "$h" ] || return 1
    xdotool mousemove $((x + w / 8)) $((y + 6 * h / 49)) click 1
}

# The tabs lie along the top of the page control, as wide as their texts: first the middle of
# each tab as laid out in MS Sans Serif's stand-in (scaled by the control's width against its
# 353 pixels at 96 DPI), then, should the font differ, points along the strip.
settings_page() {
    local page=$1 x y w h at
    settings_selection_is PageControl1 "$page" && return 0
    read -r x y w h < <(control_rect TSettingForm "$(settings_id PageControl1)") && [ -n "$h" ] ||
        return 1
    local -a middles=(27 100 172)
    for at in $((middles[page] * w / 353)) $(seq $((12 * w / 353)) $((16 * w / 353)) $((w / 2))); do
        xdotool mousemove $((x + at)) $((y + h * 10 / 209)) click 1
        sleep 0.3
        settings_selection_is PageControl1 "$page" && return 0
    done
    wait_until 5 settings_selection_is PageControl1 "$page"
}

# The open list of a drop-down list: a top-level ComboLBox window ("X Y W H").
dropped_list() {
    local windows
    windows=$(probe windows) || return 2
    awk '$1 == "ComboLBox" && !found { print $2, $3, $4, $5; found = 1 } END { exit !found }' <<<"$windows"
}
no_dropped_list() { says_no dropped_list; }

settings_pick() {
    local name=$1 index=$2 count x y w h
    settings_click "$name" || return 1
    wait_until 20 dropped_list || return 1
    read -r x y w h < <(dropped_list)
    count=$(settings_item_count "$name")
    # The open list is as high as its items (all of one height) and a one-pixel frame.
    xdotool mousemove $((x + w / 2)) $((y + 1 + (h - 2) * (2 * index + 1) / (2 * count))) click 1
    wait_until 20 no_dropped_list
}

settings_item_count() {
    case $1 in
    ComboBox1) echo 2 ;; ComboBox3 | ComboBox4) echo 4 ;;
    # The services, then the imported uploaders.
    ComboBox2) probe lines TSettingForm "$(settings_id ComboBox2)" | wc -l ;;
    *) desktop_fail "settings_item_count: $1 is no list"; return 1 ;;
    esac
}

settings_save() {
    settings_click Button2 && wait_until 30 settings_hidden
}

ini_value() {
    tr -d '\r' <"$(desktop_data_dir)/setting.ini" |
        awk -v section="[$1]" -v key="$2" '/^\[/ { in_section = ($0 == section) }
            in_section && !found && index($0, key "=") == 1 { print substr($0, length(key) + 2); found = 1 }'
}
ini_has() {
    local setting name
    for setting; do
        name=${setting%%=*}
        [ "$(ini_value "${name%%.*}" "${name#*.}")" = "${setting#*=}" ] || return 1
    done
}

box_text() {
    probe list '#32770' | awk '$2 == "Static" && NF > 7 { $1 = $2 = $3 = $4 = $5 = $6 = $7 = ""; sub(/^ +/, ""); print }'
}
box_says() { box_text | grep -F "$1" >/dev/null; }
no_box() { says_no probe text '#32770'; }

popup_window() {
    probe windows | awk '$1 == "#32768" && !found { print $2, $3, $4, $5; found = 1 } END { exit !found }'
}

popup_item() {
    local index=$1 count=$2 x y w h
    read -r x y w h < <(popup_window) && [ -n "$h" ] || return 1
    xdotool mousemove $((x + w / 2)) $((y + 3 + (h - 6) * (2 * index + 1) / (2 * count))) click 1
}

# A start whose tray menu answers. Now and then Wine's tray icon stayed dead after docking (drawn
# blank and deaf to clicks, for minutes; seen with the growing tray, with and without openbox):
# the menu is tried once, and when it does not open, this prefix's Wine is ended and the program
# started once more.
#   ready_start [Section.Key=VALUE...]     fresh_start, then the menu opened and closed again
#   close_menu                             Escape on the open menu
no_menu() { ! menu_window >/dev/null; }
close_menu() {
    menu_key Escape
    wait_until 10 no_menu
}
ready_start() {
    local try
    for try in 1 2; do
        if fresh_start "$@" && open_menu; then
            close_menu && return 0
        fi
        echo "desktop: the tray icon does not answer; Wine is started afresh" >&2
        wineserver -k >/dev/null 2>&1
        wait "$PROGRAM_PID" 2>/dev/null
        wait_until 60 tray_icon_count_is 0
    done
    return 1
}
