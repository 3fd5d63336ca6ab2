#!/usr/bin/env bash
# Runs a Windows executable under Wine in the test run's own prefix and display
# (WINEPREFIX and DISPLAY come from scripts/test.sh; never the user's ~/.wine).
set -euo pipefail
: "${WINEPREFIX:?must name the Wine prefix of this test run}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
