#!/usr/bin/env bash
# Runs a command (inside scripts/with-wine.sh, so on its X display) with a Wine prefix of its own
# whose screen DPI (LogPixels) is DPI, for tests and screenshots of the windows at that scale. The
# prefix lives beside the test run's own ($WINEPREFIX-dpiDPI), is made once and kept; its Wine
# server is stopped at the end.
#
# usage: with-wine-dpi.sh DPI COMMAND [ARGUMENT...]
set -uo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 DPI COMMAND [ARGUMENT...]" >&2
    exit 2
fi
dpi=$1
shift
: "${WINEPREFIX:?run inside scripts/with-wine.sh}"
export WINEPREFIX=$WINEPREFIX-dpi$dpi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# Two test runs may make the prefix at once: one makes it, the other waits.
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.dpi-$dpi" ]; then
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.dpi-$dpi"
fi
flock -u 9
"$@"
