#!/usr/bin/env bash
# Fuzzes the ZIP layer (engine/zip: archive reader, checks, inflater) with
# libFuzzer and AddressSanitizer for a bounded time. Not part of the test run.
#
#   scripts/fuzz.sh [seconds (default 300)] [extra libFuzzer options...]
#
# Builds tests/fuzz with clang in $FUZZ_BUILD_DIR (default build-fuzz/),
# starts from the damaged archives in tests/fuzz/corpus and keeps what it
# learns in $FUZZ_BUILD_DIR/corpus. A crash, leak or hang is written to
# $FUZZ_BUILD_DIR/findings/ and ends the run with a non-zero status; add the
# input to tests/fuzz/corpus once it is fixed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-300}"
shift || true
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"

"$root/scripts/deps.sh" fuzz
cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ > /dev/null
cmake --build "$build" -j2
mkdir -p "$build/corpus" "$build/findings"
"$build/kdzip_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/" "$@" \
    "$build/corpus" "$root/tests/fuzz/corpus"
