#!/bin/sh
# Runs a Windows program under 64-bit Wine in the Wine prefix of this test
# run (made by kdwine-prefix.sh in $KD_WINE_DIR). Nothing outside that folder
# is touched: HOME points into it and winemenubuilder, which would write menu
# entries into the Linux home, is switched off. Wine passes no QT_* variable
# on to Windows programs; the prefix's own environment carries those.
set -eu
dir="${KD_WINE_DIR:?KD_WINE_DIR names the test run's Wine folder}"
export HOME="$dir/home" WINEPREFIX="$dir/prefix" WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
# A Windows program that waits for a click (a message box without a display)
# would otherwise hang the run.
exec timeout -k 10 "${KD_WINE_TIMEOUT:-900}" /usr/lib/wine/wine64 "$@"
