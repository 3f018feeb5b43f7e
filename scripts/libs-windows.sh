#!/usr/bin/env bash
# Builds the libraries the Windows build needs beyond Qt, from Debian's source
# packages, as static libraries into the Windows Qt prefix, once each:
# libdeflate and libzstd (the installer unpacks with them) and, with --quazip,
# QuaZip (the tests write archives with it).
# Usage: scripts/libs-windows.sh i686|x86_64 <qt prefix> [--quazip]     (about a minute)
set -euo pipefail
usage="usage: $0 i686|x86_64 <qt prefix> [--quazip]"
arch="${1:?$usage}"
prefix="${2:?$usage}"
with_quazip="${3:-}"
root="$(cd "$(dirname "$0")/.." && pwd)"
triplet="$arch-w64-mingw32"

# Fetches Debian's source package into a new temporary folder; prints its tree.
# The newest version first; when a mirror lacks its files (a security update's
# source can lag behind its binaries), each other version the index lists.
fetch_source() {
    local package="$1" work version
    work="$(mktemp -d)"
    if ! (cd "$work" && apt-get source -qq "$package" >"$work/fetch.log" 2>&1); then
        for version in $(apt-cache showsrc --only-source "$package" 2>/dev/null | sed -n 's/^Version: //p'); do
            (cd "$work" && apt-get source -qq "$package=$version" >>"$work/fetch.log" 2>&1) && break
        done
    fi
    find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -1 | grep . && return 0
    sed 's/^/  /' "$work/fetch.log" >&2
    rm -rf "$work"
}

if [ ! -f "$prefix/lib/pkgconfig/libdeflate.pc" ]; then
    echo "libs-windows: building libdeflate for $arch into $prefix" >&2
    src="$(fetch_source libdeflate)"
    [ -n "$src" ] || { echo "libs-windows: Debian's libdeflate source could not be fetched" >&2; exit 1; }
    trap 'rm -rf "$(dirname "$src")"' EXIT
    make -C "$src" -j"$(nproc)" CC="$triplet-gcc-posix" AR="$triplet-ar" libdeflatestatic.lib >/dev/null
    version="$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$src/libdeflate.h")"
    install -d "$prefix/lib/pkgconfig" "$prefix/include"
    install -m644 "$src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
    install -m644 "$src/libdeflate.h" "$prefix/include/libdeflate.h"
    sed -e "s|@PREFIX@|$prefix|" -e "s|@LIBDIR@|$prefix/lib|" -e "s|@INCDIR@|$prefix/include|" \
        -e "s|@VERSION@|$version|" "$src/libdeflate.pc.in" >"$prefix/lib/pkgconfig/libdeflate.pc"
    rm -rf "$(dirname "$src")"
    trap - EXIT
fi

if [ ! -f "$prefix/lib/pkgconfig/libzstd.pc" ]; then
    echo "libs-windows: building libzstd for $arch into $prefix" >&2
    src="$(fetch_source libzstd)"
    [ -n "$src" ] || { echo "libs-windows: Debian's libzstd source could not be fetched" >&2; exit 1; }
    trap 'rm -rf "$(dirname "$src")"' EXIT
    # The static library, single-threaded: the installer only decodes.
    make -C "$src/lib" -j"$(nproc)" CC="$triplet-gcc-posix" AR="$triplet-ar" \
        CFLAGS="-Os -ffunction-sections -fdata-sections" libzstd.a >/dev/null
    version="$(sed -n 's/^#define ZSTD_VERSION_\(MAJOR\|MINOR\|RELEASE\)[[:space:]]*\([0-9]*\).*/\2/p' "$src/lib/zstd.h" | paste -sd.)"
    install -d "$prefix/lib/pkgconfig" "$prefix/include"
    install -m644 "$src/lib/libzstd.a" "$prefix/lib/libzstd.a"
    install -m644 "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$src/lib/zdict.h" "$prefix/include/"
    printf '%s\n' "prefix=$prefix" "libdir=$prefix/lib" "includedir=$prefix/include" "" \
        "Name: zstd" "Description: fast lossless compression algorithm library" "Version: $version" \
        "Libs: -L\${libdir} -lzstd" "Cflags: -I\${includedir}" >"$prefix/lib/pkgconfig/libzstd.pc"
    rm -rf "$(dirname "$src")"
    trap - EXIT
fi

if [ "$with_quazip" != --quazip ] || compgen -G "$prefix/lib/cmake/QuaZip-Qt5-*" >/dev/null; then
    exit 0
fi
echo "libs-windows: building QuaZip for $arch into $prefix" >&2
src="$(fetch_source libquazip1-qt5)"
[ -n "$src" ] || { echo "libs-windows: Debian's libquazip1-qt5 source could not be fetched" >&2; exit 1; }
work="$(dirname "$src")"
trap 'rm -rf "$work"' EXIT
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
