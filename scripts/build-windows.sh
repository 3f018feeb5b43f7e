#!/usr/bin/env bash
# Builds the Windows installer kdsetup.exe (and kdsetup-stub.exe) with mingw-w64
# against a static Qt built once from Debian's source (scripts/qt-windows.sh).
#
# Usage: scripts/build-windows.sh [--arch i686|x86_64] [--tests] [<cmake -D options>...]
#   --arch   i686 (default): the 32-bit executable that ships;
#            x86_64: the same sources as a 64-bit program, which runs under this
#            machine's 64-bit Wine (scripts/test-windows.sh).
#   --tests  also builds the test programs.
# The payload, configuration and licence are chosen as on Linux:
#   -DINSTALLER_PAYLOAD=<dir|zip> -DINSTALLER_CONFIG=<xml> -DINSTALLER_LICENSE=<txt>
# Output: build-windows-<arch>/app/kdsetup.exe (or $BUILD_DIR_WINDOWS).
# First run: about 20 minutes per architecture for Qt on 2 quiet cores, then ~3 minutes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
arch=i686
tests=OFF
cmake_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --arch) arch="${2:?--arch needs i686 or x86_64}"; shift 2 ;;
        --tests) tests=ON; shift ;;
        *) cmake_args+=("$1"); shift ;;
    esac
done

"$root/scripts/deps.sh" windows
qt_prefix="$("$root/scripts/qt-windows.sh" "$arch")"
libs=()
[ "$tests" = OFF ] || libs=(--quazip)
"$root/scripts/libs-windows.sh" "$arch" "$qt_prefix" "${libs[@]}"

# The build-time tools (kdpack, kdconfigcheck) come from a native build.
host_build="${KD_HOST_BUILD_DIR:-$root/build}"
if [ ! -f "$host_build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$host_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$host_build" --target kdpack kdconfigcheck -j"$(nproc)"

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
build_dir="${BUILD_DIR_WINDOWS:-$root/build-windows-$arch}"
# A build tree configured against another Qt (its options changed, so its
# cache key did) keeps that Qt's paths in its cache, pkg-config's results
# among them: configure it afresh.
cache="$build_dir/CMakeCache.txt"
if [ -f "$cache" ] && grep -o "$(dirname "$qt_prefix")/qt-[^/;:\" ]*" "$cache" | grep -vqxF "$qt_prefix"; then
    echo "The build tree $build_dir was configured against another Qt: configuring it afresh"
    rm -rf "$cache" "$build_dir/CMakeFiles"
fi
cmake -S "$root" -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/KdMingwToolchain.cmake" \
    -DKD_MINGW_ARCH="$arch" -DKD_QT_PREFIX="$qt_prefix" -DKD_HOST_BUILD_DIR="$host_build" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING="$tests" "${launcher[@]}" "${cmake_args[@]}"
cmake --build "$build_dir" -j"$(nproc)"
echo "Windows installer: $build_dir/app/kdsetup.exe"
