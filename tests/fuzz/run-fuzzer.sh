#!/usr/bin/env bash
# Runs a fuzzer for a while from a few real inputs: payloads made by jorpack for the
# extraction, hand-made stubs (and one from the MinGW compiler, where there is one) for the
# packer's PE path, a package made by wixl and the launcher's icon (when given and present)
# for the identity readers, which also seed themselves from their own writers. A slow input
# (-timeout) or a large one (-rss_limit_mb) is a finding too.
#   run-fuzzer.sh extraction|pe|identity FUZZER JORPACK SECONDS [PACKAGE.msi ICON.ico]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kind=$1 fuzzer=$2 jorpack=$3 seconds=$4 package=${5:-} icon=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/stubs"

seed() { # name x86-size x64-size level
    printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1' > "$work/a"; head -c "$2" /dev/zero | tr '\0' 'a' >> "$work/a"
    printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1' > "$work/b"; head -c "$3" /dev/zero | tr '\0' 'b' >> "$work/b"
    "$jorpack" pack --x86 "$work/a" --x64 "$work/b" -o "$work/p" --level "$4"
    { printf '\x00'; cat "$work/p"; } > "$work/corpus/$1-x86"
    { printf '\x01'; cat "$work/p"; } > "$work/corpus/$1-x64"
    # With its index: bit 1 of the first byte, two bytes of its length, bit 2 to mend its checksum.
    local length; length=$(stat -c %s "$work/p.index")
    { printf '\x07'; printf "\\x$(printf %02x $((length & 255)))\\x$(printf %02x $((length >> 8)))"; cat "$work/p.index" "$work/p"; } \
        > "$work/corpus/$1-indexed"
}

if [ "$kind" = extraction ]; then
    seed small 100 3000 6
    seed stored 2040 2056 0
    seed equal 4096 4096 9
    seed chunks 3000000 2000000 6
elif [ "$kind" = identity ]; then
    # The first byte picks the reader: 0 package, 2 icon, 5 text (see IdentityFuzzer.cpp).
    if [ -f "$package" ]; then { printf '\x00'; cat "$package"; } > "$work/corpus/package"; fi
    if [ -f "$icon" ]; then { printf '\x02'; cat "$icon"; } > "$work/corpus/icon"; fi
else
    python3 "$here/../cli/make-hostile-inputs.py" stubs "$work/stubs"
    if command -v i686-w64-mingw32-gcc > /dev/null; then
        bash "$here/../cli/make-test-stub.sh" "$work/stubs/mingw.exe" > /dev/null
    fi
    # The first byte picks the payload's size.
    for stub in "$work"/stubs/*.exe; do
        [ "$(stat -c %s "$stub")" -lt 65535 ] && { printf '\x07'; cat "$stub"; } > "$work/corpus/$(basename "$stub")"
    done
fi

JOR_FUZZ_SEEDS="$work/corpus" "$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
                                        -print_final_stats=1 "$work/corpus"
