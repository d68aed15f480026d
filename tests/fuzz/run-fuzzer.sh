#!/usr/bin/env bash
# Runs the extraction fuzzer for a while from a few real payloads made by jorpack.
#   run-fuzzer.sh FUZZER JORPACK SECONDS
set -eu
fuzzer=$1 jorpack=$2 seconds=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"

seed() { # name x86-size x64-size level
    printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1' > "$work/a"; head -c "$2" /dev/zero | tr '\0' 'a' >> "$work/a"
    printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1' > "$work/b"; head -c "$3" /dev/zero | tr '\0' 'b' >> "$work/b"
    "$jorpack" pack --x86 "$work/a" --x64 "$work/b" -o "$work/p" --level "$4"
    { printf '\x00'; cat "$work/p"; } > "$work/corpus/$1-x86"
    { printf '\x01'; cat "$work/p"; } > "$work/corpus/$1-x64"
}
seed small 100 3000 6
seed stored 2040 2056 0
seed equal 4096 4096 9

"$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 "$work/corpus"
