#!/bin/sh
# Runs one Qt Test program under Wine (kdwine.sh) and prints its report. A
# Windows Qt Test program sends its report to the debugger rather than to a
# pipe, so the report goes to a file that is printed afterwards.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
report="$(mktemp "${TMPDIR:-/tmp}/kdwine-test.XXXXXX")"
"$here/kdwine.sh" "$@" -o "Z:$(printf '%s' "$report" | tr / '\\'),txt"
status=$?
cat "$report"
rm -f "$report"
exit "$status"
