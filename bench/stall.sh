#!/usr/bin/env bash
# Responsiveness benchmark: the longest time the installer's GUI thread stays
# away from its event loop during a whole update, on an X display (Qt's xcb
# platform on a private Xvfb server), as a desktop user has it.
#
#   bench/stall.sh
#
# Each round makes an earlier version of the demo product holding the demo
# payload plus BENCH_EARLIER_FILES small files (listed in its manifest, as
# an installation writes it), then runs the installer on it in update mode
# with its window: the run unpacks the new version, commits it, registers it,
# removes the earlier version file by file through its manifest, starts the
# new version and quits. bench/stall_preload.cpp, preloaded, times the gaps
# between the GUI thread's event-loop turns; the first one (building and
# showing the window) is the start-up, shown apart (bench/startup.sh measures
# it properly). The target: at most 100 ms after start-up.
#
# Environment (all optional):
#   BENCH_DIR             builds and results (default: build-bench/ in the repository)
#   BENCH_ROUNDS          measured rounds (default 3)
#   BENCH_EARLIER_FILES   extra files of the earlier version (default 20000)
#
# Prints a markdown table and the verdict and writes them to $BENCH_DIR/work/stall.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bench_dir="$(mkdir -p "${BENCH_DIR:-$root/build-bench}" && cd "${BENCH_DIR:-$root/build-bench}" && pwd)"
rounds="${BENCH_ROUNDS:-3}"
earlier_files="${BENCH_EARLIER_FILES:-20000}"
work="$bench_dir/work"
demo_build="$bench_dir/demo"
mkdir -p "$work"

log() { printf '== %s\n' "$*" >&2; }
die() { printf 'bench: %s\n' "$*" >&2; exit 1; }

"$root/scripts/deps.sh" bench

log "building the installer with the demo payload and the stall probe in $demo_build"
generator=()
[ -f "$demo_build/CMakeCache.txt" ] || generator=(-G "Unix Makefiles")
cmake -S "$root" -B "$demo_build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKD_BUILD_BENCH=ON -DBUILD_TESTING=OFF -DINSTALLER_PAYLOAD= > "$demo_build.configure.log" 2>&1 ||
    { cat "$demo_build.configure.log" >&2; die "configuring $demo_build failed"; }
cmake --build "$demo_build" -j"$(nproc)" --target kdsetup kdbench_stall_preload > "$demo_build.build.log" 2>&1 ||
    { tail -40 "$demo_build.build.log" >&2; die "building failed"; }
installer="$demo_build/app/kdsetup"
probe="$demo_build/bench/libkdbench_stall_preload.so"
payload="$demo_build/resources/package.zip"
[ -x "$installer" ] && [ -f "$probe" ] && [ -f "$payload" ] || die "the build lacks the installer, the probe or the payload"

xvfb_pid=""
stop_xvfb() { [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; }
trap stop_xvfb EXIT
number_file="$work/stall-xvfb.display"
rm -f "$number_file"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3> "$number_file" 2> "$work/stall-xvfb.log" &
xvfb_pid=$!
display=""
for _ in $(seq 100); do
    display="$(cat "$number_file" 2>/dev/null)"
    [ -n "$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$display" ] || die "Xvfb did not start: see $work/stall-xvfb.log"

# An earlier version as an installation leaves it: the payload, the extra
# files in folders of 200, and the manifest listing everything.
make_earlier_version() {
    local old="$1" listing
    mkdir -p "$old"
    (cd "$old" && unzip -q "$payload")
    awk -v n="$earlier_files" -v dir="$old/data" 'BEGIN {
        block = sprintf("%01024d", 0)
        for (i = 0; i < n; i++) {
            if (i % 200 == 0) { folder = sprintf("%s/%03d", dir, i / 200); system("mkdir -p " folder) }
            file = sprintf("%s/file-%05d.bin", folder, i)
            printf "%s", block > file
            close(file)
        }
    }'
    listing="$(mktemp)"
    (cd "$old" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \)) > "$listing"
    { echo "# kdsetup manifest 1"; cat "$listing"; } > "$old/install.manifest"
    rm -f "$listing"
}

# Ends what a round left running from its own folder (the started product),
# found by the executable's path: nothing else on the machine is touched.
stop_round_programs() {
    local box="$1" proc exe
    for proc in /proc/[0-9]*; do
        exe="$(readlink "$proc/exe" 2>/dev/null)" || continue
        case "$exe" in "$box"/*) kill -9 "${proc#/proc/}" 2>/dev/null || true ;; esac
    done
}

results=()
for round in $(seq "$rounds"); do
    box="$work/stall-round-$round"
    stop_round_programs "$box"
    rm -rf "$box"
    product="$box/base/Velmo/Lumenhall"
    log "round $round: an earlier version with $earlier_files extra files"
    make_earlier_version "$product/V2.0.0"
    home="$box/home"
    mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/Desktop"
    status=0
    env -u LD_PRELOAD QT_QPA_PLATFORM=xcb DISPLAY=":$display" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" KDBENCH_STALL_OUT="$box/stall.txt" \
        LD_PRELOAD="$probe" timeout 600 "$installer" "$product/V2.0.0" > "$box/console.txt" 2>&1 || status=$?
    stop_round_programs "$box"
    [ "$status" -eq 0 ] || die "round $round: the installer ended with $status: see $box/console.txt"
    [ -d "$product/V2.0.1" ] && [ ! -e "$product/V2.0.0" ] || die "round $round: the update did not happen"
    [ -s "$box/stall.txt" ] || die "round $round: the probe wrote nothing"
    results+=("$(cat "$box/stall.txt")")
    rm -rf "$product"
done

{
    echo "GUI thread away from its event loop, update over an earlier version of $earlier_files extra files (xcb, private Xvfb):"
    echo
    echo "| round | longest gap after start-up (ms) | at (ms after start) | gaps over 100 ms | start-up gap (ms) | whole run (ms) |"
    echo "|---|---|---|---|---|---|"
    i=0
    for line in "${results[@]}"; do
        i=$((i + 1))
        read -r _ longest _ at _ over _ startup _ run <<< "$line"
        echo "| $i | $longest | $at | $over | $startup | $run |"
    done
    worst="$(printf '%s\n' "${results[@]}" | awk '{ if ($2 > w) w = $2 } END { print w }')"
    echo
    if awk -v w="$worst" 'BEGIN { exit !(w <= 100) }'; then
        echo "Target met: the longest gap after start-up, $worst ms, is at most 100 ms."
    else
        echo "Target missed: the longest gap after start-up is $worst ms (target: at most 100 ms)."
    fi
} | tee "$work/stall.md"
