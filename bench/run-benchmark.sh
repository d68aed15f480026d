#!/usr/bin/env bash
# Extraction speed and memory at the shipped package sizes.
#
#   bench/run-benchmark.sh [native build dir] [package size]
#
# Makes two packages of the shipped size (incompressible data, the 64-bit one a copy of the
# 32-bit one with one block in twenty different), packs them with jorpack at the default
# level, and in one run times: our extraction of each flavour, a plain zlib inflate of the
# same payload into nothing, and pigz -dz of the same stream. Prints each run's wall time and
# peak memory, and the ratios to the plain inflate.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/native}" && pwd)
size=${2:-157263360}
bench=$build/bench/payload_bench
jorpack=$build/tools/jorpack

[ -x "$bench" ] && [ -x "$jorpack" ] || { echo "build the native preset first: cmake --workflow --preset native" >&2; exit 1; }
command -v pigz > /dev/null || { echo "pigz is missing: apt-get install pigz" >&2; exit 1; }

work=$(mktemp -d "${BENCH_TMPDIR:-/dev/shm}/jorbench.XXXXXX" 2> /dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "packages of $size bytes in $work"
"$bench" packages . "$size"
"$jorpack" pack --x86 x86.msi --x64 x64.msi -o payload.bin 2> /dev/null
"$jorpack" list payload.bin | sed 's/^/  /'

measure() { # label, command...: best wall time of three, and the peak resident memory
    local label=$1; shift
    local best= rss=
    for _ in 1 2 3; do
        /usr/bin/time -f "%e %M" -o t.txt "$@" > /dev/null 2> /dev/null
        read -r secs kb < t.txt
        if [ -z "$best" ] || awk "BEGIN { exit !($secs < $best) }"; then best=$secs; fi
        rss=$kb
    done
    printf '%-22s %7.2f s  peak RSS %7d KiB\n' "$label" "$best" "$rss"
    eval "time_$(echo "$label" | tr -c 'a-z0-9\n' '_')=$best"
}

measure "extract x86" "$bench" extract payload.bin x86 out86.msi
cmp -s x86.msi out86.msi || { echo "x86 extraction is wrong" >&2; exit 1; }
measure "extract x64" "$bench" extract payload.bin x64 out64.msi
cmp -s x64.msi out64.msi || { echo "x64 extraction is wrong" >&2; exit 1; }
rm -f out86.msi out64.msi
measure "plain inflate" "$bench" inflate payload.bin
measure "pigz -dz" sh -c 'pigz -dz < payload.bin > /dev/null'

# Peak RSS above counts the mapped payload's pages, which any in-place reader has. The heap
# does not follow the package: compare the extractor's anonymous memory at an eighth of the size.
echo "extractor memory, full size:    $("$bench" extract payload.bin x64 out64.msi | sed 's/.*; //')"
rm -f out64.msi
mkdir small && (cd small && "$bench" packages . $((size / 8)) && "$jorpack" pack --x86 x86.msi --x64 x64.msi -o payload.bin 2> /dev/null)
echo "extractor memory, eighth size:  $("$bench" extract small/payload.bin x64 small/out64.msi | sed 's/.*; //')"
rm -rf small

awk -v a="$time_extract_x86" -v b="$time_extract_x64" -v p="$time_plain_inflate" -v z="$time_pigz__dz" 'BEGIN {
    printf "ratio extract x86 / plain inflate: %.3f\n", a / p
    printf "ratio extract x64 / plain inflate: %.3f\n", b / p
    printf "ratio pigz -dz / plain inflate:    %.3f\n", z / p
}'
