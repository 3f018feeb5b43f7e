#!/usr/bin/env bash
# Start-up benchmark: start to first painted frame of the installer's wizard
# against a minimal Qt Widgets window (bench/minimalwindow.cpp), in the same
# alternating rounds.
#
#   bench/startup.sh
#
# The start-up figure is the one on an X display, as a desktop user has it:
# Qt's xcb platform on a private Xvfb server, Qt's default settings. Qt's
# offscreen platform (no window system) is an extra row. The programs are
# not changed: bench/firstframe.cpp reads the clock right before fork() and
# preloads bench/firstframe_preload.cpp, which reports the first
# QBackingStore::flush() (every widget frame passes through it).
#
# Environment (all optional):
#   BENCH_DIR        builds and results (default: build-bench/ in the repository)
#   BENCH_ROUNDS     measured rounds, after one warm-up round (default 7)
#   BENCH_QPA        platforms, blank-separated (default "xcb offscreen")
#   BENCH_CALLGRIND  1: also count the instructions from start to the first
#                    frame with callgrind, offscreen (default 1)
#   BENCH_INSTALLER  the installer to measure (default: built here, with the
#                    demo payload, in $BENCH_DIR/demo)
#   BENCH_BASELINE   another installer build measured in the same rounds, for
#                    a before/after comparison (e.g. an earlier commit's)
#   BENCH_TOOLS      folder of kdbench_firstframe, its preload library and
#                    kdbench_window (default: built with the installer)
#   BENCH_WORK       where data and results go (default $BENCH_DIR/work)
#
# Prints a markdown table and the verdict on the target (installer on xcb
# within 1.3 × the minimal window) and writes them to $BENCH_WORK/startup.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bench_dir="$(mkdir -p "${BENCH_DIR:-$root/build-bench}" && cd "${BENCH_DIR:-$root/build-bench}" && pwd)"
rounds="${BENCH_ROUNDS:-7}"
callgrind="${BENCH_CALLGRIND:-1}"
read -r -a platforms <<< "${BENCH_QPA:-xcb offscreen}"
work="${BENCH_WORK:-$bench_dir/work}"
data="$work/startup-data"
mkdir -p "$work"
rm -rf "$data" "$work"/frame.*
mkdir -p "$data"

log() { printf '== %s\n' "$*" >&2; }
die() { printf 'bench: %s\n' "$*" >&2; exit 1; }

"$root/scripts/deps.sh" bench

installer="${BENCH_INSTALLER:-}"
tools="${BENCH_TOOLS:-}"
if [ -z "$installer" ] || [ -z "$tools" ]; then
    build_dir="$bench_dir/demo"
    log "building the installer (demo payload) and the start-up tools in $build_dir"
    cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKD_BUILD_BENCH=ON \
        -DBUILD_TESTING=OFF -DINSTALLER_PAYLOAD= > "$build_dir.configure.log" 2>&1 ||
        { cat "$build_dir.configure.log" >&2; die "configuring $build_dir failed"; }
    cmake --build "$build_dir" -j"$(nproc)" --target kdsetup kdbench_firstframe \
        kdbench_firstframe_preload kdbench_window > "$build_dir.build.log" 2>&1 ||
        { tail -40 "$build_dir.build.log" >&2; die "building in $build_dir failed"; }
    installer="${installer:-$build_dir/app/kdsetup}"
    tools="${tools:-$build_dir/bench}"
fi
baseline="${BENCH_BASELINE:-}"
for program in "$installer" "$tools/kdbench_firstframe" "$tools/kdbench_window" $baseline; do
    [ -x "$program" ] || die "$program is not an executable"
done

# The programs measured, each round in this order: name and command.
names=(installer window)
declare -A command=([installer]="$installer" [window]="$tools/kdbench_window")
if [ -n "$baseline" ]; then
    names+=(baseline)
    command[baseline]="$baseline"
fi

# --- a private X server --------------------------------------------------------

xvfb_pid=""
display=""
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap stop_xvfb EXIT

# Xvfb picks a free display itself and writes its number to descriptor 3, so
# servers of other runs on the same machine are left alone.
start_xvfb() {
    local number_file="$work/xvfb.display"
    rm -f "$number_file"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3> "$number_file" 2> "$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        display="$(cat "$number_file" 2>/dev/null)"
        [ -n "$display" ] && return
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    die "Xvfb did not start: see $work/xvfb.log"
}

# --- measuring -----------------------------------------------------------------

# Sets run_env to the environment of a run on platform $1, in a fresh home
# $2 (the installer writes its log and reads its registry there).
set_run_env() {
    local qpa="$1" home="$2"
    mkdir -p "$home/.config" "$home/.local/share" "$home/.cache"
    run_env=(QT_QPA_PLATFORM="$qpa" HOME="$home" XDG_CONFIG_HOME="$home/.config"
             XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache")
    if [ "$qpa" = xcb ]; then
        [ -n "$display" ] || start_xvfb
        run_env+=(DISPLAY=":$display")
    fi
}

# One start of program $3 on platform $2; appends the milliseconds to its
# data file unless $1 is "warmup".
first_frame() {
    local keep="$1" qpa="$2" name="$3" box out
    box="$(mktemp -d "$work/frame.XXXXXX")"
    set_run_env "$qpa" "$box/home"
    out="$(env -u DISPLAY "${run_env[@]}" \
        "$tools/kdbench_firstframe" "$tools/libkdbench_firstframe_preload.so" 30000 "${command[$name]}" \
        2> "$box/console.txt" | awk '/^first frame ms / { print $4 }')" || true
    [ -n "$out" ] || die "$name ($qpa) showed no frame: see $box/console.txt"
    if [ "$keep" = keep ]; then awk -v m="$out" 'BEGIN { printf "%.1f\n", m }' >> "$data/$name-$qpa"; fi
    rm -rf "$box"
}

log "first frame on ${platforms[*]}: 1 warm-up round, then $rounds rounds of ${names[*]}"
for ((r = 0; r <= rounds; ++r)); do
    keep=keep
    [ "$r" = 0 ] && keep=warmup
    for qpa in "${platforms[@]}"; do
        for name in "${names[@]}"; do
            first_frame "$keep" "$qpa" "$name"
        done
    done
done

# Instructions from start to the first frame, offscreen: "<GUI thread> <all
# threads>" of program $1.
startup_instructions() {
    local name="$1" box
    box="$(mktemp -d "$work/frame.XXXXXX")"
    set_run_env offscreen "$box/home"
    env -u DISPLAY "${run_env[@]}" KDBENCH_EXIT_AFTER_FRAME=1 \
        LD_PRELOAD="$tools/libkdbench_firstframe_preload.so" \
        valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$box/callgrind.out" \
        "${command[$name]}" > "$box/console.txt" 2>&1 ||
        die "callgrind start-up run of $name failed: see $box/console.txt"
    awk -F': ' '/^summary:/ { all += $2; if (FILENAME ~ /-01$/) main = $2 } END { print main, all }' \
        "$box"/callgrind.out-*
    rm -rf "$box"
}
declare -A instructions=()
if [ "$callgrind" = 1 ]; then
    log "callgrind: start-up to the first frame (offscreen) of ${names[*]}"
    for name in "${names[@]}"; do
        instructions[$name]="$(startup_instructions "$name")"
    done
fi

# --- report --------------------------------------------------------------------

source "$root/bench/stats.sh"

declare -A label=([installer]="installer" [window]="minimal Qt window" [baseline]="baseline installer")
declare -A platform_label=([xcb]="xcb, private Xvfb" [offscreen]="offscreen")

row() {
    local name="$1" qpa="$2" m lo hi
    read -r m lo hi < <(stats "$data/$name-$qpa")
    printf '| %s start → first frame (%s) | %.1f ms | %.1f – %.1f ms | %s × minimal window |\n' \
        "${label[$name]}" "${platform_label[$qpa]:-$qpa}" "$m" "$lo" "$hi" \
        "$(ratio "$m" "$(median "$data/window-$qpa")")"
}

report="$work/startup.md"
{
    echo "| Start-up | Median | Min – max | Compared |"
    echo "|---|---|---|---|"
    for qpa in "${platforms[@]}"; do
        for name in "${names[@]}"; do
            row "$name" "$qpa"
        done
    done
    if [ "$callgrind" = 1 ]; then
        read -r window_main _ <<< "${instructions[window]}"
        for name in "${names[@]}"; do
            read -r main all <<< "${instructions[$name]}"
            echo "| callgrind, ${label[$name]} start → first frame (offscreen) |" \
                "$main instructions in the GUI thread, $all in all | |" \
                "$(ratio "$main" "$window_main") × minimal window (GUI thread) |"
        done
    fi
    echo
    if [ -s "$data/installer-xcb" ]; then
        xcb_ratio="$(ratio "$(median "$data/installer-xcb")" "$(median "$data/window-xcb")")"
        echo "Start-up target: installer on xcb $xcb_ratio × minimal window ≤ 1.3: $(verdict "$xcb_ratio" 1.3)."
    fi
    echo "Rounds: $rounds, alternating ${names[*]} on ${platforms[*]}, after one warm-up round;" \
        "load average before the report: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."
} > "$report"
cat "$report"
