#!/bin/sh
# Keeps the test run's Wine prefix (kdwine-prefix.sh) up between test programs:
#   kdwine-keeper.sh start <dir>   after the prefix is made
#   kdwine-keeper.sh stop <dir>    when the run ends
# Wine closes its desktop (the explorer.exe /desktop process) a second after
# the last program using it ends, and its server right after; a program
# starting at that instant, which with parallel tests happens, can find its
# windows failing ("CreateWindow() ... failed") and stall. One idle console
# program for the whole run keeps the server and the desktop up. It ends on
# its own after four hours should the run be cut short before "stop".
set -eu
action="${1:?usage: kdwine-keeper.sh start|stop <dir>}"
dir="${2:?usage: kdwine-keeper.sh start|stop <dir>}"
here="$(cd "$(dirname "$0")" && pwd)"
pidfile="$dir/keeper.pid"
case "$action" in
start)
    rm -f "$dir/keeper.up"
    # Its own session, so "stop" ends the whole group; its output goes to a
    # file, so CTest does not wait for it to close the test's pipes. It runs
    # in <dir>, so the file that says it is up needs no Windows path.
    (cd "$dir" && KD_WINE_DIR="$dir" KD_WINE_TIMEOUT=14400 setsid sh -c \
        'echo $$ > keeper.pid; sleep 14400 | "$1/kdwine.sh" cmd /c "echo up>keeper.up& set /p keep="' \
        keeper "$here" > keeper.log 2>&1 < /dev/null &)
    for _ in $(seq 1 120); do
        [ -f "$dir/keeper.up" ] && break
        sleep 0.5
    done
    [ -f "$dir/keeper.up" ] || { echo "the Wine keeper did not start:"; cat "$dir/keeper.log"; exit 1; } >&2
    # The desktop up now, rather than by two tests at once: any window makes
    # Wine start it, and the keeper keeps it. Its output to the log too, or
    # CTest would wait for the desktop to close the fixture's pipes.
    KD_WINE_DIR="$dir" "$here/kdwine.sh" rundll32.exe user32.dll,GetDesktopWindow >>"$dir/keeper.log" 2>&1 </dev/null
    echo "Wine prefix kept up (process group $(cat "$pidfile"))"
    ;;
stop)
    if [ -s "$pidfile" ]; then
        kill -- "-$(cat "$pidfile")" 2>/dev/null || true
        rm -f "$pidfile"
    fi
    WINEPREFIX="$dir/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    WINEPREFIX="$dir/prefix" /usr/lib/wine/wineserver -w 2>/dev/null || true
    echo "Wine prefix of the run closed"
    ;;
*)
    echo "usage: kdwine-keeper.sh start|stop <dir>" >&2
    exit 2
    ;;
esac
