#!/usr/bin/env bash
# Builds the installer with the bundled demo product and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" build
"$root/scripts/build.sh"
installer="${BUILD_DIR:-$root/build}/app/kdsetup"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
    cat <<MSG
No display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the installer
window cannot be shown here. The installer is built: $installer

Install without a window (update mode: one directory argument, the folder of
an installed earlier version, or any folder to install beside it):

    QT_QPA_PLATFORM=offscreen "$installer" "\$HOME/.local/share/Velmo/Lumenhall/V2.0.0"

It unpacks the new version, registers it, starts it and exits with 0.
MSG
    exit 0
fi
exec "$installer" "$@"
