#!/usr/bin/env bash
# Builds a static Qt 5.15 for Windows (mingw-w64) from Debian's own source package, once,
# into a cache folder, and prints that folder. Reused while the version and options match.
#
# Usage: scripts/qt-windows.sh i686|x86_64 [--cached]
#   --cached: print the folder only when that Qt is already built; never build it.
# Cache: $KD_QT_WINDOWS_CACHE, else $XDG_CACHE_HOME/kdsetup, else ~/.cache/kdsetup.
# First run: about 20 minutes per architecture on 2 quiet cores; afterwards instant.
set -euo pipefail

arch="${1:-}"
case "$arch" in
    i686|x86_64) ;;
    *) echo "usage: $0 i686|x86_64 [--cached]" >&2; exit 2 ;;
esac
cached_only="${2:-}"
triplet="$arch-w64-mingw32"
here="$(cd "$(dirname "$0")" && pwd)"
[ -n "$cached_only" ] || "$here/deps.sh" windows >&2

cache="${KD_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kdsetup}"
qt_version="$(dpkg-query -W -f='${Version}' qtbase5-dev 2>/dev/null | sed 's/+.*//; s/-.*//')"
[ -n "$qt_version" ] || { echo "qtbase5-dev is not installed" >&2; exit 1; }

# Everything the installer and its tests use: Core, Gui, Widgets, Xml, Test and the windows and
# minimal platform plugins. What is switched off here cannot be used without rebuilding Qt.
options=(-opensource -confirm-license -release -static -static-runtime
         -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-openssl -no-direct2d
         -no-vulkan -no-fontconfig -no-freetype -system-zlib -qt-libpng -qt-libjpeg
         -qt-harfbuzz -qt-pcre -no-sql-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql
         -no-feature-network -no-feature-sql -no-feature-concurrent -no-feature-printer
         -no-feature-tabletevent)
# Built for size: every executable links Qt whole into itself, and these
# leave out code the installer never reaches (docs/performance.md lists what
# each one costs and why some stay: the style-sheet style needs textedit,
# the Windows Vista and XP styles tableview, toolbar, tabwidget and
# inputdialog).
options+=(-optimize-size
         -no-feature-mimetype -no-feature-big_codecs -no-feature-topleveldomain
         -no-feature-statemachine -no-feature-sharedmemory -no-feature-systemsemaphore
         -no-feature-timezone -no-feature-jalalicalendar -no-feature-hijricalendar
         -no-feature-islamiccivilcalendar -no-feature-sha3-fast
         -no-feature-pdf -no-feature-textodfwriter -no-feature-textmarkdownreader
         -no-feature-textmarkdownwriter -no-feature-movie -no-feature-picture
         -no-feature-jpeg -no-feature-gif -no-feature-imageformat_ppm
         -no-feature-imageformat_xbm -no-feature-whatsthis -no-feature-systemtrayicon
         -no-feature-graphicsview -no-feature-graphicseffect -no-feature-calendarwidget
         -no-feature-datetimeedit -no-feature-mdiarea -no-feature-dockwidget
         -no-feature-toolbox
         -no-feature-tablewidget -no-feature-treewidget
         -no-feature-listwidget -no-feature-columnview -no-feature-datawidgetmapper
         -no-feature-textbrowser -no-feature-syntaxhighlighter
         -no-feature-colordialog -no-feature-fontdialog -no-feature-fontcombobox
         -no-feature-wizard -no-feature-errormessage
         -no-feature-progressdialog -no-feature-undocommand -no-feature-undostack
         -no-feature-undogroup -no-feature-undoview -no-feature-lcdnumber -no-feature-dial
         -no-feature-splashscreen -no-feature-keysequenceedit -no-feature-commandlinkbutton
         -no-feature-style-fusion)
# 32-bit Qt without unwind tables: its code is built without exceptions, and
# the installer catches none, so the tables (1.4 MB of the stub's .eh_frame)
# would serve debuggers only. 64-bit Windows needs them (.pdata: longjmp and
# structured exceptions unwind through every frame), so x86_64 keeps them.
compile_flags=()
[ "$arch" = x86_64 ] || compile_flags=(-fno-asynchronous-unwind-tables)
# Changes to Qt's own source, each saying why (scripts/qt-patches).
patches=("$here"/qt-patches/*.patch)
key="$( (printf '%s\n' "$qt_version" "$arch" "${options[@]}" "${compile_flags[@]}"; cat "${patches[@]}") \
        | sha256sum | cut -c1-12)"
prefix="$cache/qt-$qt_version-$triplet-$key"
mkdir -p "$cache"
if [ -z "$cached_only" ]; then
    # One build at a time per configuration: a second caller waits for the first.
    exec 9>"$cache/.lock-$triplet-$key"
    flock 9
fi
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi
[ -z "$cached_only" ] || exit 1

log() { echo "qt-windows: $*" >&2; }
work="$cache/work-$triplet-$key"
mkdir -p "$work"

# Qt's configure looks for <triplet>-g++; Debian's default mingw compilers use the win32
# thread model (no std::mutex), so point those names at the posix ones.
tools="$work/toolchain"
mkdir -p "$tools"
launcher=""
command -v ccache >/dev/null && launcher="ccache "
for tool in gcc g++; do
    printf '#!/bin/sh\nexec %s/usr/bin/%s-%s-posix %s "$@"\n' "$launcher" "$triplet" "$tool" "${compile_flags[*]}" \
        >"$tools/$triplet-$tool"
    chmod +x "$tools/$triplet-$tool"
done
export PATH="$tools:$PATH"

src="$work/src"
if [ ! -f "$src/configure" ]; then
    log "fetching Debian's Qt $qt_version source"
    rm -rf "$work/fetch"
    mkdir -p "$work/fetch"
    (cd "$work/fetch" && apt-get source --download-only "qtbase-opensource-src=$(dpkg-query -W -f='${source:Version}' qtbase5-dev)" >&2 \
        && dpkg-source --no-check -x ./*.dsc unpacked >&2)
    for patch in "${patches[@]}"; do
        log "applying $(basename "$patch")"
        patch -d "$work/fetch/unpacked" -p1 --forward --quiet <"$patch" >&2
    done
    rm -rf "$src"
    mv "$work/fetch/unpacked" "$src"
    rm -rf "$work/fetch"
fi

build="$work/build"
mkdir -p "$build"
cd "$build"
if [ ! -f "$build/Makefile" ]; then
    log "configuring for $triplet (a few minutes)"
    "$src/configure" -xplatform win32-g++ -device-option "CROSS_COMPILE=$triplet-" \
        -prefix "$prefix" "${options[@]}" >"$work/configure.log" 2>&1 \
        || { tail -40 "$work/configure.log" >&2; exit 1; }
fi
log "building for $triplet (about 16 minutes on 2 quiet cores; log: $work/make.log)"
make -j"$(nproc)" >"$work/make.log" 2>&1 || { tail -40 "$work/make.log" >&2; exit 1; }
make install >>"$work/make.log" 2>&1 || { tail -40 "$work/make.log" >&2; exit 1; }
touch "$prefix/.complete"
# The build tree is ~750 MB; only the installed prefix is needed from here on.
cd "$cache"
rm -rf "$work"
log "Qt for $triplet ready in $prefix"
echo "$prefix"
