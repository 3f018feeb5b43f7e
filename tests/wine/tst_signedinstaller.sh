#!/bin/sh
# A signed installer end to end: "kdpack make --sign-pkcs12" signs an installer
# made from kdsetup-stub.exe with a certificate made here by openssl;
# osslsigncode accepts its signature; under Wine (a prefix of its own) it
# updates an earlier version byte for byte. With one byte of its bundle
# changed, osslsigncode rejects the signature and the installer refuses to
# run with exit code 1, changing nothing.
#
# usage: tst_signedinstaller.sh <kdpack> <kdsetup-stub.exe> <payload.zip> <config.xml> <licence> <work dir>
set -eu
kdpack="$1" stub="$2" payload="$3" config="$4" license="$5" work="$6"
here="$(cd "$(dirname "$0")" && pwd)"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"

# The maker's certificate; the password file ends with a newline, as an editor leaves it.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/maker.key" -out "$work/maker.pem" -days 2 \
    -subj "/CN=Lumenhall Test Maker" >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log"; fail "openssl req"; }
printf 'maker secret\n' >"$work/maker.pass"
openssl pkcs12 -export -inkey "$work/maker.key" -in "$work/maker.pem" -out "$work/maker.p12" \
    -passout "file:$work/maker.pass" >>"$work/openssl.log" 2>&1 || { cat "$work/openssl.log"; fail "openssl pkcs12"; }

setup="$work/LumenhallSetup.exe"
"$kdpack" make --stub "$stub" --payload "$payload" --config "$config" --license "$license" -o "$setup" \
    --sign-pkcs12 "$work/maker.p12" --sign-password-file "$work/maker.pass" >"$work/kdpack.out" \
    || fail "kdpack make --sign-pkcs12"
cat "$work/kdpack.out"
grep -q "signed with" "$work/kdpack.out" || fail "kdpack did not say it signed"

osslsigncode verify -CAfile "$work/maker.pem" -in "$setup" >"$work/verify.log" 2>&1 \
    || { cat "$work/verify.log"; fail "osslsigncode rejects the signed installer"; }
echo "osslsigncode verify: $(tail -n 1 "$work/verify.log")"

# One byte of the bundle changed: the last byte of the resource, just before
# the trailer, which ends where the certificate table starts (the security
# entry of a PE32+ header: e_lfanew + 4 + 20 + 112 + 4 * 8).
tampered="$work/TamperedSetup.exe"
cp "$setup" "$tampered"
u32() { od -An -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }
lfanew="$(u32 "$setup" 60)"
table="$(u32 "$setup" $((lfanew + 168)))"
at=$((table - 32 - 1))
byte="$(od -An -t u1 -j "$at" -N 1 "$setup" | tr -d ' ')"
# shellcheck disable=SC2059
printf "\\$(printf '%03o' $((byte ^ 0x5a)))" | dd of="$tampered" bs=1 seek="$at" conv=notrunc status=none
cmp -s "$setup" "$tampered" && fail "the copy was not changed"
if osslsigncode verify -CAfile "$work/maker.pem" -in "$tampered" >"$work/verify-tampered.log" 2>&1; then
    cat "$work/verify-tampered.log"
    fail "osslsigncode accepts a changed bundle"
fi
echo "osslsigncode verify of the changed copy: $(grep -m1 -i -e mismatch -e failed "$work/verify-tampered.log")"

# A Wine prefix of this test's own: everything started in it ends with it.
"$here/kdwine-prefix.sh" "$work/wine" >"$work/prefix.log" 2>&1 || { cat "$work/prefix.log"; fail "no Wine prefix"; }
export KD_WINE_DIR="$work/wine" KD_WINE_TIMEOUT=300
trap 'WINEPREFIX="$work/wine/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
product="$work/wine/prefix/drive_c/Program Files (x86)/Velmo/LumenhallLinks"
old='C:\Program Files (x86)\Velmo\LumenhallLinks\V2.0.0'
earlierVersion() {
    mkdir -p "$product/V2.0.0/Windows"
    printf 'earlier version\n' >"$product/V2.0.0/Windows/Lumenhall.exe"
}

earlierVersion
"$here/kdwine.sh" "$setup" "$old" || fail "the signed installer failed with exit code $?"
[ ! -e "$product/V2.0.0" ] || fail "the earlier version is still there"
mkdir "$work/expected"
bsdtar -xf "$payload" -C "$work/expected" # reads zstd entries too
diff -r -x install.manifest "$work/expected" "$product/V2.0.1" || fail "the installed files differ from the payload"
[ -f "$product/V2.0.1/install.manifest" ] || fail "no install.manifest"
echo "signed installer: installed $(find "$product/V2.0.1" -type f | wc -l) files byte for byte"

earlierVersion
listing() { (cd "$product" && find . -printf '%p %s\n' | sort); }
listing >"$work/before"
status=0
# Silent: with a window it would also show the refusal in a message box.
"$here/kdwine.sh" "$tampered" --silent "$old" 2>"$work/tampered.err" || status=$?
cat "$work/tampered.err"
[ "$status" -eq 1 ] || fail "the changed installer ended with exit code $status, not 1"
listing >"$work/after"
diff "$work/before" "$work/after" || fail "the changed installer changed the product folder"
echo "changed installer: refused with exit code 1"
# The prefix (some 700 MB) goes once everything in it has ended.
WINEPREFIX="$work/wine/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
WINEPREFIX="$work/wine/prefix" /usr/lib/wine/wineserver -w 2>/dev/null || true
rm -rf "$work/wine"
echo PASS
