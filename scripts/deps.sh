#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Usage: scripts/deps.sh [build|test|bench|fuzz|windows]
# "windows" also adds a deb-src entry beside the deb one, for Qt's source package.
set -euo pipefail

# libpng-dev is optional: only the artwork tool (target artwork) needs it.
build_pkgs=(cmake make g++ pkg-config qtbase5-dev qttools5-dev qttools5-dev-tools libdeflate-dev
            qtbase5-private-dev libquazip1-qt5-dev zlib1g-dev fonts-wqy-zenhei
            qttranslations5-l10n)
# desktop-file-utils and xdg-utils: the desktop entries are validated and the URL handler queried.
test_pkgs=(xvfb xauth x11-apps util-linux desktop-file-utils xdg-utils)
bench_pkgs=(unzip libarchive-tools p7zip-full time valgrind)
fuzz_pkgs=(clang libclang-rt-14-dev)
# Cross compilers with the posix thread model, Windows zlib, 64-bit Wine (32-bit Wine cannot
# start on a kernel without 32-bit support), dpkg-dev to unpack Qt's source package.
windows_pkgs=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
              libz-mingw-w64-dev wine64 dpkg-dev xvfb xauth x11-apps)

wanted=("${build_pkgs[@]}")
case "${1:-build}" in
    build) ;;
    test) wanted+=("${test_pkgs[@]}") ;;
    bench) wanted+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
    fuzz) wanted+=("${fuzz_pkgs[@]}") ;;
    windows) wanted+=("${windows_pkgs[@]}") ;;
    *) echo "usage: $0 [build|test|bench|fuzz|windows]" >&2; exit 2 ;;
esac

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || as_root=(false)
    [ "${as_root[*]}" = false ] || as_root=(sudo)
fi

sources=/etc/apt/sources.list.d/debian.sources
src_list=/etc/apt/sources.list.d/kdsetup-src.sources
if [ "${1:-build}" = windows ] && [ -f "$sources" ] && ! grep -qs '^Types:.*deb-src' "$sources" "$src_list"; then
    echo "Adding a deb-src entry for Qt's source package"
    sed 's/^Types: deb$/Types: deb-src/' "$sources" | "${as_root[@]}" tee "$src_list" >/dev/null
    "${as_root[@]}" apt-get update -qq
fi

missing=()
for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [ "${as_root[*]}" = false ]; then
    echo "Run as root or install sudo to get: ${missing[*]}" >&2
    exit 1
fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
