#!/usr/bin/env bash
# scripts/deps.sh against stand-ins for apt-get, apt-cache and dpkg-query: an
# update that exits 0 without fetching anything must stop the script at once,
# non-zero, naming what is missing and showing apt's warnings; a working update
# goes on; without root and without sudo the script says so.
# Usage: tst_deps.sh <path of deps.sh>
set -uo pipefail
deps="${1:?usage: $0 <deps.sh>}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
qt_source_version="5.15.8+dfsg-11+deb12u3"

# The stand-ins read the machine's state from $KD_FAKE_STATE and log every call there.
make_tools() {
    local bin="$1"
    mkdir -p "$bin"
    local tool
    for tool in bash id grep sed tee mktemp rm cat tr env; do
        ln -s "$(command -v "$tool")" "$bin/$tool"
    done
    cat >"$bin/apt-get" <<'SH'
#!/usr/bin/env bash
echo "apt-get $*" >>"$KD_FAKE_STATE/calls"
case "$1" in
    update)
        if [ -e "$KD_FAKE_STATE/update-works" ]; then
            : >"$KD_FAKE_STATE/binary-index"
            grep -qs 'deb-src' "$KD_FAKE_STATE"/sources/*.sources && : >"$KD_FAKE_STATE/source-index"
            echo "Reading package lists..."
        else
            echo "W: GPG error: http://deb.debian.org/debian bookworm InRelease: gpgv, gpgv2 or gpgv1 required for verification, but neither seems installed"
            echo "E: The repository 'http://deb.debian.org/debian bookworm InRelease' is not signed."
        fi
        exit 0 ;;
    install) exit 0 ;;
esac
exit 100
SH
    cat >"$bin/apt-cache" <<SH
#!/usr/bin/env bash
case "\$1" in
    policy)
        [ -e "\$KD_FAKE_STATE/binary-index" ] && echo "  Candidate: 1.0" || echo "  Candidate: (none)" ;;
    showsrc)
        [ -e "\$KD_FAKE_STATE/source-index" ] && printf 'Package: %s\nVersion: %s\n' "\${@: -1}" "$qt_source_version" ;;
esac
exit 0
SH
    cat >"$bin/dpkg-query" <<SH
#!/usr/bin/env bash
pkg="\${@: -1}"
case "\$*" in
    *source:Version*) echo -n "$qt_source_version" ;;
    *Status*) grep -qxF "\$pkg" "\$KD_FAKE_STATE/absent" 2>/dev/null || echo -n "install ok installed" ;;
esac
SH
    chmod 755 "$bin"/apt-get "$bin"/apt-cache "$bin"/dpkg-query
}

# Run by a user, the cases that need root get a sudo that runs the command as it is.
add_sudo() {
    printf '#!/usr/bin/env bash\nexec "$@"\n' >"$1/sudo"
    chmod 755 "$1/sudo"
}

# check <name> <set> <update works: yes|no> <absent packages> <as: root|nobody>
#       <expected exit: 0|nonzero> <text stderr must hold, or ->  <text the call log must hold, or ->
check() {
    local name="$1" set="$2" works="$3" absent="$4" as="$5" want_exit="$6" want_err="$7" want_call="$8"
    local dir="$work/$name"
    mkdir -p "$dir/state/sources" "$dir/tmp"
    make_tools "$dir/bin"
    printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\n' \
        >"$dir/state/sources/debian.sources"
    [ "$works" = yes ] && : >"$dir/state/update-works"
    [ "$absent" = - ] || tr ' ' '\n' <<<"$absent" >"$dir/state/absent"
    : >"$dir/state/calls"
    cp "$deps" "$dir/deps.sh"
    chmod -R a+rwX "$dir"
    local run=(env -i PATH="$dir/bin" TMPDIR="$dir/tmp" KD_FAKE_STATE="$dir/state"
               KD_APT_SOURCES_DIR="$dir/state/sources" bash "$dir/deps.sh" "$set")
    if [ "$as" = root ] && [ "$(id -u)" -ne 0 ]; then
        add_sudo "$dir/bin"
    elif [ "$as" = nobody ] && [ "$(id -u)" -eq 0 ]; then
        run=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${run[@]}")
    fi
    "${run[@]}" >"$dir/out" 2>"$dir/err"
    local code=$?
    local ok=true
    if [ "$want_exit" = 0 ]; then [ "$code" -eq 0 ] || ok=false; else [ "$code" -ne 0 ] || ok=false; fi
    [ "$want_err" = - ] || grep -qF -- "$want_err" "$dir/err" || ok=false
    [ "$want_call" = - ] || grep -qF -- "$want_call" "$dir/state/calls" || ok=false
    if [ "$ok" = true ]; then
        echo "PASS: $name"
    else
        failures=$((failures + 1))
        echo "FAIL: $name (exit $code, wanted $want_exit)"
        sed 's/^/  stderr: /' "$dir/err"
        sed 's/^/  calls: /' "$dir/state/calls"
    fi
}

gpg_line="W: GPG error: http://deb.debian.org/debian bookworm InRelease: gpgv"
check windows-index-never-fetched windows no - root nonzero \
    "deps.sh: the source index has no qtbase-opensource-src libdeflate libzstd libquazip1-qt5 after apt-get update" "apt-get update"
check windows-index-warning-shown windows no - root nonzero "$gpg_line" -
check windows-index-fetched windows yes - root 0 - "apt-get update"
check package-never-fetched build no cmake root nonzero "deps.sh: no installable version of cmake after apt-get update" -
check package-installed build yes "cmake xvfb" root 0 - "apt-get install -y -qq --no-install-recommends cmake"
check nothing-missing test no - root 0 - -
check no-root-no-sudo build yes cmake nobody nonzero "needs root" -

# Nothing missing means no update at all: the call log stays empty.
[ -s "$work/nothing-missing/state/calls" ] && { echo "FAIL: nothing-missing ran apt"; failures=$((failures + 1)); }
# The source entry is added beside the deb one.
grep -qs '^Types: deb-src' "$work/windows-index-fetched/state/sources/kdsetup-src.sources" \
    || { echo "FAIL: no deb-src entry written"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
