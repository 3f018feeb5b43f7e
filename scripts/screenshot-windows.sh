#!/usr/bin/env bash
# Photographs the Windows installer's welcome page under Wine on a private
# Xvfb display: docs/screenshots/windows-welcome.png (or the path given).
# Needs a Windows build: scripts/build-windows.sh --arch x86_64. The 600 x 450
# window opens centred on an 800 x 600 screen; the picture is that area.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/screenshots/windows-welcome.png}"
build_dir="${BUILD_DIR_WINDOWS:-$root/build-windows-x86_64}"
exe="$build_dir/app/kdsetup.exe"
[ -f "$exe" ] || { echo "$exe is missing: run scripts/build-windows.sh --arch x86_64 first" >&2; exit 1; }
"$root/scripts/deps.sh" screenshot

work="$(mktemp -d)"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
    KD_WINE_DIR="$work/wine" WINEPREFIX="$work/wine/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$root/tests/wine/kdwine-prefix.sh" "$work/wine" >/dev/null
export KD_WINE_DIR="$work/wine" DISPLAY="$display" KD_WINE_TIMEOUT=120
# The prefix's environment says "minimal" (for the tests); a window needs the
# Windows platform plugin.
"$root/tests/wine/kdwine.sh" "$exe" -platform windows >/dev/null 2>&1 &
sleep "${KD_SCREENSHOT_DELAY:-20}"
xwd -root -display "$display" -silent | xwdtopnm 2>/dev/null | pnmcut -left 100 -top 75 -width 600 -height 450 \
    | pnmtopng >"$out"
echo "wrote $out"
