#!/bin/sh
# Makes a fresh Wine prefix for one test run in <dir>: <dir>/prefix, with
# <dir>/home as the Linux home Wine sees. The user folders Wine links to the
# home (Desktop, Documents, ...) become real folders inside the prefix, so a
# test's shortcuts and files stay in it. Qt programs get
# QT_QPA_PLATFORM=minimal through the prefix's environment. With --keep the
# prefix stays up until "kdwine-keeper.sh stop <dir>" (a test run's fixture).
set -eu
dir="${1:?usage: kdwine-prefix.sh <dir> [--keep]}"
keep="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
# A run cut short may have left its prefix up.
"$here/kdwine-keeper.sh" stop "$dir" >/dev/null
rm -rf "$dir"
mkdir -p "$dir/home"
export KD_WINE_DIR="$dir"
"$here/kdwine.sh" wineboot --init
"$here/kdwine.sh" reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d minimal /f >/dev/null
users="$dir/prefix/drive_c/users"
for link in "$users"/*/*; do
    if [ -L "$link" ]; then
        rm "$link"
        mkdir "$link"
    fi
done
WINEPREFIX="$dir/prefix" /usr/lib/wine/wineserver -w
[ "$keep" != --keep ] || "$here/kdwine-keeper.sh" start "$dir"
echo "Wine prefix ready in $dir/prefix"
