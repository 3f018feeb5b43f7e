#!/usr/bin/env bash
# Benchmark: the installer against the archivers people would reach for, on
# payloads shaped like the real product's (1,415 entries, 227,376,699 bytes
# unpacked) in two content mixes (bench/payloadgen.cpp): "reference" (about
# 98 MB packed; binaries incompressible, so quick to inflate) and
# "executables" (libraries and programs hold executable-like code, slow to
# inflate; about 74 MB packed); and "debian": real files shipped by the
# Debian packages installed here (shared libraries from
# /usr/lib/x86_64-linux-gnu, the fonts under /usr/share/fonts, the packages'
# copyright texts), about 190 MB, with the demo programs at the configured
# paths. Each mix is packed with deflate (the default) and with zstd.
#
#   bench/run.sh
#
# Environment (all optional):
#   BENCH_DIR           where builds, the generated payload and results go
#                       (default: build-bench/ in the repository)
#   BENCH_ROUNDS        rounds of each run-time measurement (default 5)
#   BENCH_BUILD_ROUNDS  rounds of each build-time measurement (default 3; 0
#                       leaves the build time out)
#   BENCH_CALLGRIND     1: count instructions with callgrind, of the extraction
#                       and of the start-up to the first frame (default 1;
#                       takes a minute or two; 0 leaves it out)
#   BENCH_QPA           Qt platforms of the first-frame runs, blank-separated:
#                       xcb (an X server: a private Xvfb; the start-up figure)
#                       and offscreen (no window system); default "xcb offscreen"
#
# Steps: installs missing tools (scripts/deps.sh bench); builds the installer
# with the demo payload and the benchmark tools; generates the payload tree
# of each mix (bench/payloadgen.cpp) and packs it with kdpack; builds the
# installer with each through INSTALLER_PAYLOAD; then measures, each figure
# in alternating rounds after one warm-up round:
#   - building kdresources + kdsetup after a clean of both, with either payload;
#   - "kdpack make" (stub + payload + configuration + licence -> installer)
#     from the reference tree (packing included) and from each mix's zip;
#   - for each mix, the installer's extraction (log lines "run " to
#     "slotFinished"), its whole headless update-mode run (start to exit) and
#     its peak RSS (/usr/bin/time -v), for the installer with the payload
#     compiled in, for the one "kdpack make" wrote, and for the one it wrote
#     from the zstd payload, against unzip -q,
#     bsdtar -xf and 7z x of the same archive into the same file system, each
#     into a fresh directory, in a shuffled order each round;
#   - callgrind instruction count of one extraction of each mix through the
#     engine (bench/extractdriver.cpp, which also checks the progress
#     contract): repeatable where the times above wander;
#   - the start-up: bench/startup.sh with this installer (start to first
#     painted frame against a minimal Qt Widgets window, on xcb and offscreen,
#     and its callgrind instruction count).
# Prints markdown tables and writes them to $BENCH_DIR/work/results.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bench_dir="$(mkdir -p "${BENCH_DIR:-$root/build-bench}" && cd "${BENCH_DIR:-$root/build-bench}" && pwd)"
rounds="${BENCH_ROUNDS:-5}"
build_rounds="${BENCH_BUILD_ROUNDS:-3}"
callgrind="${BENCH_CALLGRIND:-1}"
jobs="$(nproc)"

demo_build="$bench_dir/demo"
payload_build="$bench_dir/payload"
work="$bench_dir/work"
data="$work/data"            # one file of values per measure
mkdir -p "$work"
rm -rf "$data" "$work"/run.* "$work"/x.*
mkdir -p "$data"

log() { printf '== %s\n' "$*" >&2; }
die() { printf 'bench: %s\n' "$*" >&2; exit 1; }
now_ns() { date +%s%N; }
# Seconds between two now_ns values, three decimals.
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'; }

"$root/scripts/deps.sh" bench

# --- builds ------------------------------------------------------------------

configure() {
    local dir="$1"; shift
    local generator=()
    [ -f "$dir/CMakeCache.txt" ] || generator=(-G "Unix Makefiles")
    cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKD_BUILD_BENCH=ON -DBUILD_TESTING=OFF "$@" > "$dir.configure.log" 2>&1 ||
        { cat "$dir.configure.log" >&2; die "configuring $dir failed"; }
}

build() {
    local dir="$1"; shift
    cmake --build "$dir" -j"$jobs" --target "$@" > "$dir.build.log" 2>&1 ||
        { tail -40 "$dir.build.log" >&2; die "building $* in $dir failed"; }
}

log "building the installer with the demo payload and the benchmark tools in $demo_build"
configure "$demo_build" -DINSTALLER_PAYLOAD=
build "$demo_build" kdsetup kdsetup-stub kdpack demo_payload kdbench_payloadgen kdbench_firstframe \
    kdbench_firstframe_preload kdbench_window

tools="$demo_build/bench"
staged="$demo_build/demo/payload"
programs=("$staged/uninstall.exe" "$staged/Windows/Lumenhall.exe" "$staged/Windows/LumenhallLauncher.exe")
mixes=(reference executables debian)
# The reference mix is the payload of the start-up and build measurements.
zip="$work/payload.zip"
zip_of() { if [ "$1" = reference ]; then echo "$zip"; else echo "$work/payload-$1.zip"; fi; }
build_of() { if [ "$1" = reference ]; then echo "$payload_build"; else echo "$payload_build-$1"; fi; }
zstd_zip_of() { echo "$work/payload-$1-zstd.zip"; }

# The debian mix: files as Debian's packages installed them, taken in a
# fixed order (Qt's libraries first, then every other library up to a
# bound, files above 40 MB left out so that no single one dominates), the
# demo programs at the configured paths (bench/payloadgen.cpp's layout).
debian_tree() {
    local tree="$1" budget=$((160 * 1000 * 1000)) size path
    mkdir -p "$tree/Windows/lib" "$tree/Windows/fonts" "$tree/licences"
    { find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name 'libQt5*.so*' -size -40M -printf '%s %p\n' | sort -k2
      find /usr/lib/x86_64-linux-gnu -mindepth 1 -type f -name '*.so*' ! -name 'libQt5*' -size -40M -printf '%s %p\n' | sort -k2
    } | while read -r size path; do
        [ "$budget" -gt "$size" ] || break
        budget=$((budget - size))
        mkdir -p "$tree/Windows/lib/$(dirname "${path#/usr/lib/x86_64-linux-gnu/}")"
        cp "$path" "$tree/Windows/lib/${path#/usr/lib/x86_64-linux-gnu/}"
    done
    find /usr/share/fonts -type f -exec cp {} "$tree/Windows/fonts/" \;
    for path in /usr/share/doc/*/copyright; do
        size="${path#/usr/share/doc/}"
        cp "$path" "$tree/licences/${size%/copyright}.txt"
    done
    cp "$staged/uninstall.exe" "$tree/uninstall.exe"
    cp "$staged/Windows/Lumenhall.exe" "$staged/Windows/LumenhallLauncher.exe" "$tree/Windows/"
}

for mix in "${mixes[@]}"; do
    mix_zip="$(zip_of "$mix")"
    tree="$work/payload-tree-$mix"
    stale=0
    # "kdpack make" is also timed from the reference tree, so that one stays.
    [ "$mix" != reference ] || [ -d "$tree" ] || stale=1
    [ -f "$mix_zip" ] || stale=1
    [ -f "$(zstd_zip_of "$mix")" ] || stale=1
    for input in "$tools/kdbench_payloadgen" "$demo_build/tools/packer/kdpack" "${programs[@]}"; do
        if [ "$input" -nt "$mix_zip" ]; then stale=1; fi
    done
    if [ "$stale" = 1 ]; then
        log "generating the $mix payload tree and packing it with kdpack"
        rm -rf "$tree" "$mix_zip"
        if [ "$mix" = debian ]; then
            debian_tree "$tree"
        else
            "$tools/kdbench_payloadgen" --mix "$mix" "$tree" "${programs[@]}" > "$work/payloadgen-$mix.txt"
        fi
        "$demo_build/tools/packer/kdpack" "$tree" "$mix_zip.part"
        t0="$(now_ns)"
        "$demo_build/tools/packer/kdpack" --method zstd "$tree" "$(zstd_zip_of "$mix").part"
        seconds "$t0" "$(now_ns)" > "$work/pack-zstd-seconds-$mix"
        mv "$(zstd_zip_of "$mix").part" "$(zstd_zip_of "$mix")"
        mv "$mix_zip.part" "$mix_zip"
        [ "$mix" = reference ] || rm -rf "$tree"
    fi
done
packed_bytes="$(stat -c %s "$zip")"
entries="$(unzip -Z1 "$zip" | wc -l)"
unpacked_bytes="$(unzip -Zt "$zip" | awk '{ print $3 }')"
file_count="$(unzip -Z1 "$zip" | grep -vc '/$')"
# What each mix unpacks to: its files and their bytes.
declare -A mix_files mix_bytes
for mix in "${mixes[@]}"; do
    mix_files[$mix]="$(unzip -Z1 "$(zip_of "$mix")" | grep -vc '/$')"
    mix_bytes[$mix]="$(unzip -Zt "$(zip_of "$mix")" | awk '{ print $3 }')"
done

for mix in "${mixes[@]}"; do
    log "building the installer with the $mix payload in $(build_of "$mix")"
    configure "$(build_of "$mix")" -DINSTALLER_PAYLOAD="$(zip_of "$mix")"
    build "$(build_of "$mix")" kdsetup kdbench_extract
done

# --- build time ----------------------------------------------------------------

# Wall time of building kdresources and kdsetup after a clean of both (their
# directories: the packed or checked archive, the rcc passes, the objects,
# the link).
time_build() {
    local dir="$1"
    make -C "$dir/resources" clean > /dev/null
    make -C "$dir/app" clean > /dev/null
    local t0 t1
    t0="$(now_ns)"
    build "$dir" kdsetup
    t1="$(now_ns)"
    seconds "$t0" "$t1"
}

if [ "$build_rounds" -gt 0 ]; then
    log "timing builds: 1 warm-up round, then $build_rounds rounds"
    time_build "$demo_build" > /dev/null
    time_build "$payload_build" > /dev/null
    for ((r = 1; r <= build_rounds; ++r)); do
        time_build "$demo_build" >> "$data/build-demo"
        time_build "$payload_build" >> "$data/build-payload"
    done
    # The clean took the stub along (it is built in app/ too).
    build "$demo_build" kdsetup-stub
fi

# --- making an installer without a compiler ----------------------------------

stub="$demo_build/app/kdsetup-stub"
kdpack="$demo_build/tools/packer/kdpack"
made_of() { echo "$work/made-$1"; }
# Wall time of "kdpack make" from the payload $1 (a tree or a zip) into $2.
time_make() {
    local payload="$1" out="$2" t0 t1
    rm -f "$out"
    t0="$(now_ns)"
    "$kdpack" make --stub "$stub" --payload "$payload" --config "$root/resources/config/installConfig.xml" \
        --license "$root/resources/lisence/lisence.txt" -o "$out" > "$out.log" 2>&1 ||
        { cat "$out.log" >&2; die "kdpack make from $payload failed"; }
    t1="$(now_ns)"
    seconds "$t0" "$t1"
}
log "timing kdpack make: 1 warm-up round, then $rounds rounds from the reference tree and from each zip"
for ((r = 0; r <= rounds; ++r)); do
    t="$(time_make "$work/payload-tree-reference" "$work/made-from-tree")"
    [ "$r" = 0 ] || echo "$t" >> "$data/make-tree"
    for mix in "${mixes[@]}"; do
        t="$(time_make "$(zip_of "$mix")" "$(made_of "$mix")")"
        [ "$r" = 0 ] || echo "$t" >> "$data/make-zip-$mix"
    done
done
rm -f "$work/made-from-tree"
for mix in "${mixes[@]}"; do
    time_make "$(zstd_zip_of "$mix")" "$(made_of "$mix")-zstd" > /dev/null
done

# --- extraction --------------------------------------------------------------

install_dir="$(sed -n 's:.*<installDir>\(.*\)</installDir>.*:\1:p' "$root/resources/config/installConfig.xml")"
version="$(sed -n 's:.*<DisplayVersion>\(.*\)</DisplayVersion>.*:\1:p' "$root/resources/config/installConfig.xml")"
app_name="$(sed -n 's:.*<appName>\(.*\)</appName>.*:\1:p' "$root/resources/config/installConfig.xml")"
if [ -z "$install_dir" ] || [ -z "$version" ] || [ -z "$app_name" ]; then
    die "installDir, DisplayVersion or appName missing in the configuration"
fi

# Ends the programs an installation started (the demo launcher starts the
# demo main program): every process whose executable lies below $1.
kill_inside() {
    local prefix="$1" p exe
    for p in /proc/[0-9]*; do
        exe="$(readlink "$p/exe" 2>/dev/null)" || continue
        case "$exe" in "$prefix"/*) kill -9 "${p#/proc/}" 2>/dev/null || true ;; esac
    done
}

# Fails unless $1 holds the files of mix $3 with its byte count (besides
# the list of them an installation writes, install.manifest).
check_tree() {
    local dir="$1" what="$2" mix="$3" count bytes
    count="$(find "$dir" -type f ! -path "$dir/install.manifest" | wc -l)"
    bytes="$(find "$dir" -type f ! -path "$dir/install.manifest" -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }')"
    if [ "$count" != "${mix_files[$mix]}" ] || [ "$bytes" != "${mix_bytes[$mix]}" ]; then
        die "$what: $count files, $bytes bytes in $dir (expected ${mix_files[$mix]}, ${mix_bytes[$mix]})"
    fi
}

# Milliseconds from the worker's "run " line to the controller's slotFinished
# line; fails unless the run succeeded.
extraction_ms() {
    awk '
        function ms(t, a) { split(t, a, /[:.]/); return ((a[1] * 60 + a[2]) * 60 + a[3]) * 1000 + a[4] }
        / default: run / && !s { s = ms($2) }
        /slotFinished/ && s && !e { e = ms($2); ok = index($0, ") true") > 0 }
        END { if (!s || !e || !ok) exit 1; d = e - s; if (d < 0) d += 86400000; print d }' "$@"
}

sandbox() {
    local box
    box="$(mktemp -d "$work/run.XXXXXX")"
    mkdir -p "$box/home/Desktop" "$box/home/.config" "$box/home/.local/share" "$box/home/.cache" "$box/base"
    echo "$box"
}

# Sets box_env to the environment of a program run inside sandbox $1.
set_box_env() {
    local box="$1"
    box_env=(HOME="$box/home" XDG_CONFIG_HOME="$box/home/.config"
             XDG_DATA_HOME="$box/home/.local/share" XDG_CACHE_HOME="$box/home/.cache")
}

# After a run's tree is deleted: the file system's deferred work (freeing
# the blocks of 227 MB) is left to finish before the next run starts, so it
# is not charged to whichever program comes next.
settle() {
    sync
    sleep 2
}

finish_box() {
    local box="$1"
    sleep 0.3
    kill_inside "$box"
    rm -rf "$box"
    settle
}

# One headless update-mode run of the installer carrying mix $2 over an older
# version; appends extraction ms, whole-run seconds and peak RSS (KiB) to the
# mix's data files when $1 is "keep". With $3 = made, the installer is the one
# "kdpack make" wrote (payload appended) instead of the compiled-in one.
run_installer() {
    local keep="$1" mix="$2" kind="${3:-built}" box old t0 t1 ms rss program suffix=""
    program="$(build_of "$mix")/app/kdsetup"
    if [ "$kind" = made ]; then program="$(made_of "$mix")"; suffix="-made"; fi
    if [ "$kind" = made-zstd ]; then program="$(made_of "$mix")-zstd"; suffix="-made-zstd"; fi
    box="$(sandbox)"
    old="$box/base/$install_dir/V0.0.0"
    # An earlier version is a folder holding the main program: only such a
    # folder is removed.
    mkdir -p "$old/$(dirname "$app_name")"
    echo "the user's old version" > "$old/notes.txt"
    echo "old main program" > "$old/$app_name"
    set_box_env "$box"
    t0="$(now_ns)"
    env -u DISPLAY QT_QPA_PLATFORM=offscreen "${box_env[@]}" \
        /usr/bin/time -v -o "$box/time.txt" "$program" "$old" > "$box/console.txt" 2>&1 ||
        die "installer run failed: see $box/console.txt"
    t1="$(now_ns)"
    check_tree "$box/base/$install_dir/$version" "installer" "$mix"
    [ ! -e "$old" ] || die "installer left the old version in place"
    ms="$(extraction_ms "$box/home/.local/share/$(basename "$program")"/logs/*.log)" ||
        die "no successful extraction in the installer's log under $box"
    rss="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$box/time.txt")"
    if [ "$keep" = keep ]; then
        awk -v m="$ms" 'BEGIN { printf "%.3f\n", m / 1000 }' >> "$data/installer$suffix-extract-$mix"
        seconds "$t0" "$t1" >> "$data/installer$suffix-run-$mix"
        echo "$rss" >> "$data/installer$suffix-rss-$mix"
    fi
    finish_box "$box"
}

run_archiver() {
    local keep="$1" mix="$2" name="$3" target t0 t1 archive
    archive="$(zip_of "$mix")"
    target="$(mktemp -d "$work/x.XXXXXX")"
    t0="$(now_ns)"
    case "$name" in
        unzip) unzip -q "$archive" -d "$target" ;;
        bsdtar) bsdtar -xf "$archive" -C "$target" ;;
        7z) 7z x -y -bd -o"$target" "$archive" > /dev/null ;;
    esac
    t1="$(now_ns)"
    check_tree "$target" "$name" "$mix"
    if [ "$keep" = keep ]; then seconds "$t0" "$t1" >> "$data/$name-$mix"; fi
    rm -rf "$target"
    settle
}

log "extraction: 1 warm-up round, then $rounds rounds of installer, made installer, unzip, bsdtar, 7z on each mix"
# Each round runs the five in its own shuffled order (the same orders every
# time the benchmark runs), so that no program always follows the same one:
# a run right after 7z's tree was deleted was measured about 0.15 s slower,
# whichever program it was.
steps=(built made made-zstd unzip bsdtar 7z)
run_step() {
    case "$3" in
        built) run_installer "$1" "$2" ;;
        made) run_installer "$1" "$2" made ;;
        made-zstd) run_installer "$1" "$2" made-zstd ;;
        *) run_archiver "$1" "$2" "$3" ;;
    esac
}
for ((r = 0; r <= rounds; ++r)); do
    keep=keep
    [ "$r" = 0 ] && keep=warmup
    for mix in "${mixes[@]}"; do
        mapfile -t order < <(printf '%s\n' "${steps[@]}" | shuf --random-source=<(yes "$r$mix"))
        for step in "${order[@]}"; do
            run_step "$keep" "$mix" "$step"
        done
    done
done
# The start-up and memory figures below are of the reference payload.
for measure in installer-extract installer-run installer-rss unzip bsdtar 7z; do
    cp "$data/$measure-reference" "$data/$measure"
done

# --- instruction count ---------------------------------------------------------

declare -A instructions contract
extract_out="$work/extract-check"
for mix in "${mixes[@]}"; do
    instructions[$mix]=""
    rm -rf "$extract_out"
    "$payload_build/bench/kdbench_extract" "$extract_out" "$(zip_of "$mix")" > "$work/extract-check-$mix.txt" 2>&1 ||
        die "kdbench_extract failed: see $work/extract-check-$mix.txt"
    contract[$mix]="$(awk '/^progress reports/ { print $3, "reports" }' "$work/extract-check-$mix.txt"), one per 4096 bytes of each file, never backwards"
    rm -rf "$extract_out"
    if [ "$callgrind" = 1 ]; then
        log "callgrind: one extraction of the $mix payload through the engine"
        valgrind --tool=callgrind --callgrind-out-file="$work/callgrind-$mix.out" \
            "$payload_build/bench/kdbench_extract" "$extract_out" "$(zip_of "$mix")" > "$work/callgrind-$mix.txt" 2>&1 ||
            die "callgrind run failed: see $work/callgrind-$mix.txt"
        instructions[$mix]="$(awk '/Collected :/ { print $NF }' "$work/callgrind-$mix.txt")"
        rm -rf "$extract_out"
    fi
done

# --- start-up ----------------------------------------------------------------

BENCH_INSTALLER="$payload_build/app/kdsetup" BENCH_TOOLS="$tools" BENCH_WORK="$work" \
    BENCH_ROUNDS="$rounds" BENCH_CALLGRIND="$callgrind" BENCH_QPA="${BENCH_QPA:-xcb offscreen}" \
    "$root/bench/startup.sh" > /dev/null

# --- report --------------------------------------------------------------------

source "$root/bench/stats.sh"

row_seconds() {
    local label="$1" file="$2" m lo hi
    read -r m lo hi < <(stats "$file")
    printf '| %s | %.3f s | %.3f – %.3f s | %s | %s |\n' "$label" "$m" "$lo" "$hi" \
        "$(ratio "$m" "$unzip_s")" "$(ratio "$m" "$bsdtar_s")"
}
row_plain() {
    local label="$1" file="$2" unit="$3" compare="$4" m lo hi
    read -r m lo hi < <(stats "$file")
    printf '| %s | %s %s | %s – %s %s | %s |\n' "$label" "$m" "$unit" "$lo" "$hi" "$unit" "$compare"
}

rss_kib="$(median "$data/installer-rss")"
rss_limit_kib=$(( packed_bytes / 1024 + 80 * 1024 ))
build_ratio=""
build_verdict="not measured"
if [ -s "$data/build-demo" ]; then
    build_ratio="$(ratio "$(median "$data/build-payload")" "$(median "$data/build-demo")")"
    build_verdict="$build_ratio, $(verdict "$build_ratio" 1.5)"
fi
extract_verdicts=""
for mix in "${mixes[@]}"; do
    extract_ratio="$(ratio "$(median "$data/installer-extract-$mix")" "$(median "$data/bsdtar-$mix")")"
    extract_verdicts+="extraction ($mix) ÷ bsdtar $extract_ratio ≤ 0.5: $(verdict "$extract_ratio" 0.5); "
done
awk '{ printf "%.1f\n", $1 / 1024 }' "$data/installer-rss" > "$data/installer-rss-mib"

report="$work/results.md"
{
    echo "Payload: $entries entries ($file_count files), $unpacked_bytes bytes unpacked;" \
        "packed: reference mix $packed_bytes bytes, executables mix $(stat -c %s "$(zip_of executables)") bytes."
    echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
        "$(free -g | awk '/^Mem:/ { print $2 }') GiB RAM, $(uname -sr); $(date -u '+%Y-%m-%d %H:%M UTC')."
    echo "Rounds: $rounds run-time, $build_rounds build, alternating, after one warm-up round each."
    echo
    for mix in "${mixes[@]}"; do
        unzip_s="$(median "$data/unzip-$mix")"
        bsdtar_s="$(median "$data/bsdtar-$mix")"
        echo "| Unpacking the $mix payload | Median | Min – max | ÷ unzip -q | ÷ bsdtar -xf |"
        echo "|---|---|---|---|---|"
        row_seconds 'installer extraction (log "run " → slotFinished)' "$data/installer-extract-$mix"
        row_seconds "installer update-mode run, start → exit" "$data/installer-run-$mix"
        row_seconds "made installer (kdpack make) extraction" "$data/installer-made-extract-$mix"
        row_seconds "made installer update-mode run, start → exit" "$data/installer-made-run-$mix"
        row_seconds "made installer, zstd payload, extraction" "$data/installer-made-zstd-extract-$mix"
        row_seconds "made installer, zstd payload, update-mode run" "$data/installer-made-zstd-run-$mix"
        row_seconds "unzip -q" "$data/unzip-$mix"
        row_seconds "bsdtar -xf" "$data/bsdtar-$mix"
        row_seconds "7z x" "$data/7z-$mix"
        echo
    done
    stub_bytes="$(stat -c %s "$stub")"
    echo "| Sizes (bytes) | deflate payload | zstd payload | zstd ÷ deflate | installer (deflate) | installer (zstd) | zstd extraction ÷ deflate | zstd packing |"
    echo "|---|---|---|---|---|---|---|---|"
    for mix in "${mixes[@]}"; do
        d="$(stat -c %s "$(zip_of "$mix")")"
        z="$(stat -c %s "$(zstd_zip_of "$mix")")"
        printf '| %s mix | %s | %s | %s | %s | %s | %s | %s s |\n' "$mix" "$d" "$z" "$(ratio "$z" "$d")" \
            "$(stat -c %s "$(made_of "$mix")")" "$(stat -c %s "$(made_of "$mix")-zstd")" \
            "$(ratio "$(median "$data/installer-made-zstd-extract-$mix")" "$(median "$data/installer-made-extract-$mix")")" \
            "$(cat "$work/pack-zstd-seconds-$mix")"
    done
    echo "Stub (kdsetup-stub, Linux, dynamic Qt): $stub_bytes bytes."
    echo
    echo "| Other figures | Median | Min – max | Compared |"
    echo "|---|---|---|---|"
    row_plain "installer peak RSS, update-mode run" "$data/installer-rss-mib" MiB \
        "limit packed + 80 MiB = $(awk -v k="$rss_limit_kib" 'BEGIN { printf "%.1f", k / 1024 }') MiB"
    awk '{ printf "%.1f\n", $1 / 1024 }' "$data/installer-made-rss-reference" > "$data/installer-made-rss-mib"
    row_plain "made installer peak RSS, update-mode run" "$data/installer-made-rss-mib" MiB "same limit"
    row_plain "kdpack make from the reference tree (packing included)" "$data/make-tree" s \
        "installer $(stat -c %s "$(made_of reference)") bytes"
    for mix in "${mixes[@]}"; do
        row_plain "kdpack make from the $mix zip" "$data/make-zip-$mix" s "stub + bundle"
    done
    if [ -s "$data/build-demo" ]; then
        row_plain "build kdresources + kdsetup, generated payload" "$data/build-payload" s "$build_ratio × demo build"
        row_plain "build kdresources + kdsetup, demo payload" "$data/build-demo" s "1.00"
    fi
    for mix in "${mixes[@]}"; do
        if [ -n "${instructions[$mix]}" ]; then
            echo "| callgrind, one engine extraction ($mix) | ${instructions[$mix]} instructions | | ${contract[$mix]} |"
        else
            echo "| progress contract of one engine extraction ($mix) | | | ${contract[$mix]} |"
        fi
    done
    echo
    echo "Targets: ${extract_verdicts}" \
        "peak RSS ≤ packed + 80 MiB: $(verdict "$rss_kib" "$rss_limit_kib"); build ≤ 1.5 ×: $build_verdict."
    echo
    cat "$work/startup.md"
} > "$report"
cat "$report"
