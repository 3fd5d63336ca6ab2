#!/usr/bin/env bash
# Runs a command with a private Xvfb (its own free display number) and a Wine prefix of its own
# ($WINEPREFIX, default a new one under build/), then stops exactly the X server and the Wine
# server that it started.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix-$$}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
screen=${TARMIKON_SCREEN:-1280x1024x24}

xvfb_pid=""
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
done
if [ ! -s "$display_file" ]; then
    echo "with-wine: Xvfb did not start" >&2
    rm -f "$display_file"
    exit 1
fi
export DISPLAY=":$(head -n1 "$display_file")"
rm -f "$display_file"

mkdir -p "$(dirname "$WINEPREFIX")"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    # There is no window manager on the private X server: Wine must not wait for one (it
    # would wait two seconds for every hidden window to be withdrawn).
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    wineserver -w
fi
"$root/scripts/link-wine-fonts.sh"
"$@"
