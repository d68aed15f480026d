#!/usr/bin/env bash
# Extraction speed and memory at the shipped package sizes.
#
#   bench/run-benchmark.sh [native build dir] [package size] [earlier jorpack]
#
# Makes two packages of the shipped size (incompressible data, the 64-bit one a copy of the
# 32-bit one with one block in twenty different), packs them with jorpack at the default
# level, and in one run times: our extraction of each flavour at 1 thread (sequential) and at
# every thread count up to the machine's cores, a plain zlib inflate of the same payload into
# nothing, and pigz -dz of the same stream. Prints each run's wall time and peak memory, the
# ratios to the plain inflate, the payload's size against one zlib stream of it (what the
# chunks cost), and the memory of the extraction and of jorpack extract and list at the full
# size and at an eighth of it. Given an earlier build's jorpack, its extract is timed beside
# this one's, in turn, on the same payload.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/native}" && pwd)
size=${2:-157263360}
before=${3:+$(realpath "$3")}
bench=$build/bench/payload_bench
jorpack=$build/jorpack/jorpack

[ -x "$bench" ] && [ -x "$jorpack" ] || { echo "build the native preset first: cmake --workflow --preset native" >&2; exit 1; }
command -v pigz > /dev/null || { echo "pigz is missing: apt-get install pigz" >&2; exit 1; }

work=$(mktemp -d "${BENCH_TMPDIR:-/dev/shm}/jorbench.XXXXXX" 2> /dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "packages of $size bytes in $work"
"$bench" packages . "$size"
"$jorpack" pack --x86 x86.msi --x64 x64.msi -o payload.bin 2> /dev/null
"$jorpack" pack --x86 x86.msi --x64 x64.msi -o single.bin --threads 1 2> /dev/null
"$jorpack" list payload.bin | sed 's/^/  /'
chunked=$(stat -c %s payload.bin) single=$(stat -c %s single.bin)
awk -v c="$chunked" -v s="$single" -v n="$(od -An -tu4 -j8 -N4 payload.bin.index)" 'BEGIN {
    printf "payload: %d bytes in %d independent chunks; one zlib stream: %d bytes; cost %+.3f %%\n", c, n, s, (c - s) * 100 / s }'
rm -f single.bin single.bin.index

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

cores=$(nproc)
for threads in $(seq 1 "$cores"); do
    measure "extract x86 t$threads" "$bench" extract payload.bin x86 out86.msi "$threads"
    cmp -s x86.msi out86.msi || { echo "x86 extraction is wrong" >&2; exit 1; }
    measure "extract x64 t$threads" "$bench" extract payload.bin x64 out64.msi "$threads"
    cmp -s x64.msi out64.msi || { echo "x64 extraction is wrong" >&2; exit 1; }
done
rm -f out86.msi out64.msi
measure "plain inflate" "$bench" inflate payload.bin
if [ -n "$before" ]; then
    for round in 1 2; do
        measure "jorpack extract, now" "$jorpack" extract payload.bin --x64 -o out64.msi
        measure "jorpack extract, then" "$before" extract payload.bin --x64 -o out64.msi
    done
    cmp -s x64.msi out64.msi || { echo "the earlier jorpack extracts something else" >&2; exit 1; }
    rm -f out64.msi
fi
measure "pigz -dz" sh -c 'pigz -dz < payload.bin > /dev/null'

# Peak RSS above counts the mapped payload's pages, which any in-place reader has. The heap
# does not follow the package: compare the extractor's anonymous memory at an eighth of the size.
mkdir small && (cd small && "$bench" packages . $((size / 8)) && "$jorpack" pack --x86 x86.msi --x64 x64.msi -o payload.bin 2> /dev/null)
for dir in . small; do
    label=$([ "$dir" = . ] && echo "full size" || echo "eighth size")
    echo "extractor memory, $label, $cores threads: $("$bench" extract "$dir/payload.bin" x64 "$dir/out64.msi" "$cores" | sed 's/.*; //')"
    rm -f "$dir/out64.msi"
    for command in "extract --x64 $dir/payload.bin -o $dir/out64.msi" "list $dir/payload.bin"; do
        /usr/bin/time -f "%e s, peak RSS %M KiB" -o t.txt "$jorpack" $command > /dev/null 2>&1
        echo "jorpack ${command%% *}, $label: $(cat t.txt)"
    done
    rm -f "$dir/out64.msi"
done
rm -rf small

for threads in $(seq 1 "$cores"); do
    eval "a=\$time_extract_x86_t$threads b=\$time_extract_x64_t$threads"
    awk -v a="$a" -v b="$b" -v p="$time_plain_inflate" -v t="$threads" 'BEGIN {
        printf "ratio extract / plain inflate at %d thread(s): x86 %.3f, x64 %.3f\n", t, a / p, b / p }'
done
awk -v p="$time_plain_inflate" -v z="$time_pigz__dz" 'BEGIN {
    printf "ratio pigz -dz / plain inflate:    %.3f\n", z / p
}'
