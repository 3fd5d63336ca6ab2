#!/usr/bin/env bash
# Copies the pictures that the desktop tests and journeys took of the real program (in
# build/win64/screenshots/, left there by scripts/test.sh) into docs/, under the names the
# README shows. Run it after the test command; it changes nothing when a picture is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shots=$root/build/win64/screenshots

# docs/ name <- the test's picture
pictures=(
    "tray-menu.png tray-menu-96dpi.png"
    "overlay.png overlay-96dpi.png"
    "editor.png editor-96dpi.png"
    "upload-window.png upload-window-96dpi.png"
    "settings-main.png settings-main-96dpi.png"
    "settings-signin.png settings-signin-96dpi.png"
    "settings-other.png settings-other-96dpi.png"
    "history.png history-96dpi.png"
    "import-dialog.png import-dialog-96dpi.png"
)

missing=0
for pair in "${pictures[@]}"; do
    read -r name source <<<"$pair"
    if [ ! -f "$shots/$source" ]; then
        echo "docs-screenshots: $shots/$source is missing (run scripts/test.sh first)" >&2
        missing=1
    fi
done
[ "$missing" -eq 0 ] || exit 1
mkdir -p "$root/docs"
for pair in "${pictures[@]}"; do
    read -r name source <<<"$pair"
    cp "$shots/$source" "$root/docs/$name"
    echo "docs/$name <- $source"
done
