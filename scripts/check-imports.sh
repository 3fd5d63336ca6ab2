#!/usr/bin/env bash
# Fails when a Windows executable needs a DLL that Windows itself does not provide: the program
# ships as one executable.
# usage: check-imports.sh EXE...
set -uo pipefail
system='^(kernel32|user32|gdi32|msimg32|comctl32|comdlg32|shell32|ole32|oleaut32|advapi32|crypt32|secur32|ws2_32|msvcrt|shlwapi|uxtheme|api-ms-win-.*)\.dll$'
status=0
for exe in "$@"; do
    while read -r dll; do
        if ! printf '%s\n' "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$system"; then
            echo "$exe needs $dll, which Windows does not provide"
            status=1
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done
[ "$status" -eq 0 ] && echo "only system DLLs: $*"
exit "$status"
