#!/usr/bin/env bash
# Builds everything and runs every test through CTest. Under CI (CI=true) a
# compiler warning in product code fails the build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" test
configure=(-DBUILD_TESTING=ON)
if [ "${CI:-}" = true ]; then
    configure+=(-DKD_WERROR=ON)
fi
"$root/scripts/build.sh" "${configure[@]}"
ctest --test-dir "${BUILD_DIR:-$root/build}" --output-on-failure -j"$(nproc)"
