#!/usr/bin/env bash
# Runs a command with the Wine prefix's display DPI (LogPixels) set to DPI, and sets it back to
# what it was afterwards. The DPI is the prefix's: run nothing else in the prefix meanwhile.
#
# usage: with-dpi.sh DPI COMMAND [ARGUMENT...]
set -uo pipefail
dpi=$1
shift
key='HKCU\Control Panel\Desktop'
before=$(wine reg query "$key" /v LogPixels 2>/dev/null | tr -d '\r' |
    awk '$1 == "LogPixels" { print $3 }')
restore() {
    if [ -n "$before" ]; then
        wine reg add "$key" /v LogPixels /t REG_DWORD /d "$((before))" /f >/dev/null 2>&1
    else
        wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1
    fi
    wineserver -w
}
trap restore EXIT
trap 'exit 143' TERM INT
wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
"$@"
