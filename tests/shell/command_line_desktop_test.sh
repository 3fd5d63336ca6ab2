#!/usr/bin/env bash
# The command line of the real tarmikon.exe beside the stand-in hosting services, as a script
# uses it: `--upload FILE [--to NAME]` without a running copy and with one (the link on standard
# output, the error on standard error, exit status 0 or 1, the history line), one copy per
# session (a second plain start hands over and ends), and a bad command line refused.
#
# usage: command_line_desktop_test.sh PREFIX-DIR
set -uo pipefail
source "$(dirname "$0")/../desktop/desktop.sh"
journey_begin "$1" || exit 1
out=$JOURNEY_TMP/out
err=$JOURNEY_TMP/err

# Runs tarmikon.exe with ARGUMENTS as a script does, its standard output and error in files.
run() {
    wine "$DESKTOP_EXE" "$@" >"$out" 2>"$err"
    status=$?
}
status_is() { [ "$status" -eq "$1" ]; }
out_is_one_link() { [ "$(wc -l <"$out")" -eq 1 ] && grep -qx 'http://127\.0\.0\.1:[0-9]*/.*' "$out"; }
out_empty() { [ ! -s "$out" ]; }
err_says() { grep -qF "$1" "$err"; }
# The link printed serves exactly FILE's bytes.
link_serves() { curl -sf "$(cat "$out")" | cmp -s - "$1"; }
link_is_png_of() { [ "$(link_size "$(cat "$out")")" = "$1" ]; }
printed_link_in_history() { [ "$(history_links | tail -n1)" = "$(cat "$out")" ]; }
no_leftovers() { [ -z "$(find "$(desktop_data_dir)" -maxdepth 1 -name 'upload-*' -print -quit)" ]; }

shot_png=$JOURNEY_TMP/shot.png
shot_bmp=$JOURNEY_TMP/shot.bmp
convert -size 37x23 xc:'#3366CC' -fill '#FFCC00' -draw 'rectangle 5,5 20,15' "$shot_png" || exit 1
convert -size 41x19 xc:'#CC3300' "BMP3:$shot_bmp" || exit 1
fastpic="fastpic.ru → 127.0.0.1:$(standin_port fastpic)"

# Each case: the arguments (the file as Wine names it), the status, and what it checks.
echo "== --upload without a running copy"
rm -rf "$(desktop_data_dir)"
write_settings "Main.Upload=3"
run --upload "Z:$shot_png"
check "a PNG: exit status 0" status_is 0
check "its link alone on standard output" out_is_one_link
check "the host got the file as it is" link_serves "$shot_png"
check "the history has the printed link" printed_link_in_history
check "the service chosen was used (HabrEffect)" grep -q ":$(standin_port habreffect)/" "$out"
run --upload "Z:$shot_bmp" --to "$fastpic"
check "a BMP to the service named as the list names it: status 0" status_is 0
check "encoded to a PNG of its size" link_is_png_of "41 19"
check "uploaded to FastPic" grep -q ":$(standin_port fastpic)/" "$out"
run --to fastpic.ru --upload "Z:$shot_png"
check "--to with the built-in host alone" status_is 0
run --upload "Z:$JOURNEY_TMP/missing.png"
check "a missing file: exit status 1" status_is 1
check "nothing on standard output" out_empty
check "the error on standard error" err_says "Ошибка: Не удаётся открыть"
printf 'not a picture' >"$JOURNEY_TMP/text.png"
run --upload "Z:$JOURNEY_TMP/text.png"
check "a file that is no picture is refused" err_says "не картинка PNG, JPEG, GIF или BMP"
run --upload "Z:$shot_png" --to nowhere.example
check "an unknown destination: status 1" status_is 1
check "the error names the destinations there are" err_says "Есть: ipicture.ru"
run --upload
check "a bad command line: status 1 and the usage" bash -c "[ $status -eq 1 ] && grep -q 'Использование:' '$err'"
check "no upload folder is left behind" no_leftovers

echo "== with a running copy"
check "the program starts" fresh_start "Main.Upload=4"
first=$PROGRAM_PID
standin_clear
run --upload "Z:$shot_png"
check "the running copy uploads: status 0" status_is 0
check "the link on this start's standard output" out_is_one_link
check "the host got the file as it is" link_serves "$shot_png"
check "the history has it" printed_link_in_history
run --upload "Z:$JOURNEY_TMP/missing.png"
check "its error comes back: status 1" status_is 1
check "with the text on standard error" err_says "Ошибка: Не удаётся открыть"
program_start
second=$PROGRAM_PID
check "a second plain start ends" wait_until 90 bash -c "! kill -0 $second 2>/dev/null" ||
    echo "its message: $(box_text)"
check "and shows no icon of its own" tray_icon_count_is 1
check "the first copy still runs" kill -0 "$first"
PROGRAM_PID=$first
stop_program

checks_end
