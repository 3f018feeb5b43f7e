#!/usr/bin/env bash
# Builds the Windows side (64-bit, the only kind this machine's Wine runs) with
# its tests and runs them under Wine through CTest, in a Wine prefix the run
# makes in build-windows-x86_64/wine. Arguments go to ctest (e.g. -R tst_kdregistry).
# Under CI the 32-bit installer is also built when its Qt is already cached.
# First run: about 20 minutes more (Qt for x86_64, 2 quiet cores), then a few minutes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
configure=()
if [ "${CI:-}" = true ]; then
    configure+=(-DKD_WERROR=ON)
fi
"$root/scripts/build-windows.sh" --arch x86_64 --tests "${configure[@]}"
build_dir="${BUILD_DIR_WINDOWS:-$root/build-windows-x86_64}"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" "$@"
if [ "${CI:-}" = true ] && [ -n "$("$root/scripts/qt-windows.sh" i686 --cached || true)" ]; then
    BUILD_DIR_WINDOWS= "$root/scripts/build-windows.sh" --arch i686 "${configure[@]}"
fi
