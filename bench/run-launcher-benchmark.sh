#!/usr/bin/env bash
# The launcher's own time under Wine, from its start to the installer's launch, for one or
# more launcher builds side by side (say, before and after a change to how it is built).
#
#   bench/run-launcher-benchmark.sh LAUNCHER.exe... [-- RUNS]
#
# Each launcher runs RUNS times (default 5), in turn with the others, in a private copy of the cached 32-bit test
# prefix, with the test stand-in for msiexec, which notes when it was started; the best and
# the median run are printed. Build the Windows preset and run its tests once first: they
# make the prefix and the stand-in. The figures include starting Wine, which is the same
# for every launcher, and say whether 32-bit code ran natively or emulated.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build/windows
source "$here/../tests/wine/wine-prefix.sh"
jor_under_xvfb "$0" "$@"

launchers=()
runs=5
while [ $# -gt 0 ]; do
    case "$1" in
        --) runs=$2; shift 2 ;;
        *) launchers+=("$(realpath "$1")"); shift ;;
    esac
done
[ ${#launchers[@]} -gt 0 ] || { echo "usage: $0 LAUNCHER.exe... [-- RUNS]" >&2; exit 2; }

fake=$build/tests/windows/fakemsiexec.exe
[ -f "$fake" ] || { echo "no $fake: build the Windows preset first" >&2; exit 1; }

work=$(mktemp -d)
trap 'jor_cleanup; rm -rf "$work"' EXIT
jor_make_prefix "${JOR_PREFIX_ROOT:-$build/wine-prefixes}/win32" win32
jor_private_prefix "$work/prefix"
cp "$fake" "$WINEPREFIX/drive_c/windows/system32/msiexec.exe"
export WINEDLLOVERRIDES="msiexec.exe=n" JOR_FAKE_MSIEXEC_REPORT='C:\report.txt'
report=$WINEPREFIX/drive_c/report.txt

# Rounds take the launchers in turn, so that whatever else the machine does meanwhile
# weighs on all of them alike.
echo "32-bit code runs $(jor_i386_mode); $runs runs each, in turn"
declare -A times
for _ in $(seq "$runs"); do
    for launcher in "${launchers[@]}"; do
        rm -f "$report"
        started=$(date +%s%3N)
        jor_wine 600 "$launcher" /qn > /dev/null 2>&1 || true
        jor_wait_wineserver
        times[$launcher]+="$(( $(awk '{ print $2 }' "$report") - 11644473600000 - started )) "
    done
done

for launcher in "${launchers[@]}"; do
    sorted=($(printf '%s\n' ${times[$launcher]} | sort -n))
    printf '%s: best %d ms, median %d ms (%s)\n' "$launcher" "${sorted[0]}" "${sorted[$((runs / 2))]}" "${times[$launcher]% }"
done
