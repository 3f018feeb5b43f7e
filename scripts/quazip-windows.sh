#!/usr/bin/env bash
# Builds QuaZip (which the tests use to write archives) from Debian's source
# package as a static library into the Windows Qt prefix, once.
# Usage: scripts/quazip-windows.sh i686|x86_64 <qt prefix>     (about a minute)
set -euo pipefail
arch="${1:?usage: $0 i686|x86_64 <qt prefix>}"
prefix="${2:?usage: $0 i686|x86_64 <qt prefix>}"
root="$(cd "$(dirname "$0")/.." && pwd)"
if compgen -G "$prefix/lib/cmake/QuaZip-Qt5-*" >/dev/null; then
    exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "quazip-windows: building QuaZip for $arch into $prefix" >&2
(cd "$work" && apt-get source -qq libquazip1-qt5 >/dev/null 2>&1)
src="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libquazip1-qt5-*' | head -1)"
[ -n "$src" ] || { echo "quazip-windows: Debian's libquazip1-qt5 source could not be fetched" >&2; exit 1; }
# Network is not in this Qt, and an optional component that Qt's own config
# file cannot find fails the whole find_package.
sed -i 's/OPTIONAL_COMPONENTS Network Test/OPTIONAL_COMPONENTS Test/' "$src/CMakeLists.txt"
cmake -S "$src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/KdMingwToolchain.cmake" \
    -DKD_MINGW_ARCH="$arch" -DKD_QT_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DQUAZIP_QT_MAJOR_VERSION=5 \
    -DQUAZIP_FETCH_LIBS=OFF -DQUAZIP_BZIP2=OFF -DQUAZIP_ENABLE_TESTS=OFF >"$work/configure.log" 2>&1 \
    || { tail -30 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j"$(nproc)" >"$work/build.log" 2>&1 || { tail -30 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
