#!/usr/bin/env bash
# Gives the Wine prefix $WINEPREFIX Wine's own fonts (Debian's fonts-wine, installed by
# setup.sh): linked into its C:\windows\Fonts, where Wine looks for them (Debian's Wine does not
# read them from /usr/share/wine/fonts). Without Marlett among them the title bars' buttons show
# letters ("r" for the close box). Idempotent.
set -euo pipefail
fonts_dir=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts_dir"
for font in /usr/share/wine/fonts/*.ttf; do
    [ -e "$font" ] || continue
    [ -e "$fonts_dir/$(basename "$font")" ] || ln -s "$font" "$fonts_dir/"
done
