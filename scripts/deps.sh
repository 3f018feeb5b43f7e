#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing,
# and checks that apt really has what the later steps fetch.
# Usage: scripts/deps.sh [build|test|bench|fuzz|windows|screenshot]
# "windows" also adds a deb-src entry beside the deb one, for the source packages
# the Windows build unpacks (Qt, libdeflate, libzstd, QuaZip), and checks their index.
#
# apt-get update exits 0 even when it could not fetch or verify a single index
# (it keeps the old lists and prints warnings), so its exit code proves nothing:
# after every update this script looks for what it needs and stops at once,
# naming what is missing and showing apt's own warnings, when it is not there.
set -euo pipefail

# libpng-dev is optional: only the artwork tool (target artwork) needs it.
build_pkgs=(cmake make g++ pkg-config qtbase5-dev qttools5-dev qttools5-dev-tools libdeflate-dev
            qtbase5-private-dev libquazip1-qt5-dev zlib1g-dev fonts-wqy-zenhei
            qttranslations5-l10n libzstd-dev)
# desktop-file-utils and xdg-utils: the desktop entries are validated and the URL handler queried.
test_pkgs=(xvfb xauth x11-apps util-linux desktop-file-utils xdg-utils)
bench_pkgs=(unzip libarchive-tools p7zip-full time valgrind)
fuzz_pkgs=(clang libclang-rt-14-dev)
# Cross compilers with the posix thread model, Windows zlib, 64-bit Wine (32-bit Wine cannot
# start on a kernel without 32-bit support), dpkg-dev to unpack the source packages,
# osslsigncode for "kdpack make --sign-pkcs12" (openssl, unzip and bsdtar, which reads
# zstd entries, for its Wine test).
windows_pkgs=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
              libz-mingw-w64-dev wine64 dpkg-dev xvfb xauth x11-apps osslsigncode openssl unzip
              libarchive-tools)
screenshot_pkgs=("${windows_pkgs[@]}" netpbm)
# Source packages the Windows build unpacks (scripts/qt-windows.sh, scripts/libs-windows.sh).
windows_sources=(qtbase-opensource-src libdeflate libzstd libquazip1-qt5)

set_name="${1:-build}"
wanted=("${build_pkgs[@]}")
sources_wanted=()
case "$set_name" in
    build) ;;
    test) wanted+=("${test_pkgs[@]}") ;;
    bench) wanted+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
    fuzz) wanted+=("${fuzz_pkgs[@]}") ;;
    windows) wanted+=("${windows_pkgs[@]}"); sources_wanted=("${windows_sources[@]}") ;;
    screenshot) wanted+=("${screenshot_pkgs[@]}"); sources_wanted=("${windows_sources[@]}") ;;
    *) echo "usage: $0 [build|test|bench|fuzz|windows|screenshot]" >&2; exit 2 ;;
esac

sources_dir="${KD_APT_SOURCES_DIR:-/etc/apt/sources.list.d}"
update_log="$(mktemp)"
trap 'rm -f "$update_log"' EXIT

# Messages go to the caller's standard error even from inside a redirected command.
exec 3>&2
say() { echo "deps.sh: $*" >&3; }

# Runs a command as root: directly, through sudo, or not at all (then says why and stops).
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        say "needs root to run '$*': run as root or install sudo"
        exit 1
    fi
}

# One line naming what is missing, then the warnings and errors of the last update.
stop_missing() {
    say "$1 after apt-get update; apt said:"
    if grep -E '^(W|E|Err):|GPG error|NO_PUBKEY|not signed|Failed to fetch|Could not' "$update_log" \
        | sed 's/^/  /' >&2; then
        :
    else
        echo "  (no warnings: see 'apt-get update' and /etc/apt/sources.list.d)" >&2
    fi
    exit 1
}

apt_update() {
    as_root apt-get update -q >"$update_log" 2>&1 || {
        cat "$update_log" >&2
        say "apt-get update failed"
        exit 1
    }
}

is_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

has_candidate() {
    local candidate
    candidate="$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: *//p')"
    [ -n "$candidate" ] && [ "$candidate" != "(none)" ]
}

# The source index lists the package. Qt's must be the version whose binaries are installed:
# the Windows Qt is built from the same source as the Linux one.
has_source() {
    local listed wanted_version
    listed="$(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p')"
    [ -n "$listed" ] || return 1
    [ "$1" = qtbase-opensource-src ] || return 0
    wanted_version="$(dpkg-query -W -f='${source:Version}' qtbase5-dev 2>/dev/null || true)"
    [ -z "$wanted_version" ] || grep -qxF "$wanted_version" <<<"$listed"
}

missing_sources() {
    local pkg
    for pkg in "${sources_wanted[@]}"; do
        has_source "$pkg" || echo "$pkg"
    done
}

add_source_entry() {
    local sources="$sources_dir/debian.sources" src_list="$sources_dir/kdsetup-src.sources"
    [ -f "$sources" ] || return 0
    grep -qs '^Types:.*deb-src' "$sources" "$src_list" && return 0
    say "adding a deb-src entry for the source packages ($src_list)"
    sed 's/^Types: deb$/Types: deb-src/' "$sources" | as_root tee "$src_list" >/dev/null
}

missing=()
for pkg in "${wanted[@]}"; do
    is_installed "$pkg" || missing+=("$pkg")
done
need_sources=false
if [ ${#sources_wanted[@]} -gt 0 ] && [ -n "$(missing_sources)" ]; then
    need_sources=true
    add_source_entry
fi
[ ${#missing[@]} -eq 0 ] && [ "$need_sources" = false ] && exit 0

apt_update
if [ ${#missing[@]} -gt 0 ]; then
    unavailable=()
    for pkg in "${missing[@]}"; do
        has_candidate "$pkg" || unavailable+=("$pkg")
    done
    [ ${#unavailable[@]} -eq 0 ] || stop_missing "no installable version of ${unavailable[*]}"
    say "installing missing packages: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "$need_sources" = true ]; then
    absent="$(missing_sources | tr '\n' ' ')"
    [ -z "$absent" ] || stop_missing "the source index has no ${absent% }"
fi
exit 0
