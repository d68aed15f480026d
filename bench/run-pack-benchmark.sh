#!/usr/bin/env bash
# Packing and bundling speed at the shipped package sizes.
#
#   bench/run-pack-benchmark.sh [native build dir] [stub.exe] [package size]
#
# Makes the same two packages as run-benchmark.sh, packs them at level 6 with one thread and
# with one per core, and prints each run's wall time and payload size. Then bundles them
# with one thread per core into the stub (without one, a small stub that MinGW builds here)
# and prints what bundling adds to packing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/native}" && pwd)
stub=${2:-}
size=${3:-157263360}
bench=$build/bench/payload_bench
jorpack=$build/jorpack/jorpack
cores=$(nproc)

[ -x "$bench" ] && [ -x "$jorpack" ] || { echo "build the native preset first: cmake --workflow --preset native" >&2; exit 1; }
[ -z "$stub" ] || stub=$(cd "$(dirname "$stub")" && pwd)/$(basename "$stub")

work=$(mktemp -d "${BENCH_TMPDIR:-/dev/shm}/jorbench.XXXXXX" 2> /dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

if [ -z "$stub" ]; then
    stub=$work/stub.exe
    "$here/../tests/cli/make-test-stub.sh" "$stub"
fi

echo "packages of $size bytes in $work, $cores cores"
"$bench" packages . "$size"

seconds() { # command...: its wall time
    /usr/bin/time -f "%e" -o t.txt "$@" > /dev/null 2> /dev/null
    cat t.txt
}

one=$(seconds "$jorpack" pack --x86 x86.msi --x64 x64.msi -o one.bin --threads 1)
all=$(seconds "$jorpack" pack --x86 x86.msi --x64 x64.msi -o all.bin --threads "$cores")
bundled=$(seconds "$jorpack" bundle --stub "$stub" --x86 x86.msi --x64 x64.msi -o Setup.exe --threads "$cores" --force)

for f in one.bin all.bin Setup.exe; do
    "$jorpack" list "$f" | grep -q "complete, checksum matches" || { echo "$f does not check out" >&2; exit 1; }
done

printf 'pack, 1 thread:      %7.2f s  %d bytes\n' "$one" "$(stat -c %s one.bin)"
printf 'pack, %d threads:     %7.2f s  %d bytes\n' "$cores" "$all" "$(stat -c %s all.bin)"
printf 'bundle, %d threads:   %7.2f s  %d bytes (stub %d bytes)\n' "$cores" "$bundled" "$(stat -c %s Setup.exe)" "$(stat -c %s "$stub")"
awk -v o="$one" -v a="$all" -v b="$bundled" -v so="$(stat -c %s one.bin)" -v sa="$(stat -c %s all.bin)" 'BEGIN {
    printf "time, all cores / 1 thread:   %.3f\n", a / o
    printf "size, all cores / 1 thread:   %.5f\n", sa / so
    printf "bundling adds to packing:     %.1f%%\n", (b - a) * 100 / a
}'
