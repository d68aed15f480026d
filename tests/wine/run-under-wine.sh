#!/usr/bin/env bash
# Runs a built JorSetup.exe under Wine, in a prefix of its own, the way a user would start
# it (with a private Xvfb when there is no display), and says what it installed.
#
#   run-under-wine.sh JorSetup.exe dbgrun.exe PREFIX-ROOT [launcher arguments...]
#
# JOR_WINE_ARCH=win64 runs it on 64-bit Windows (the x64 package); the default is win32.
# Without arguments the launcher gets /qn, so the sample installs without questions.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-prefix.sh"
[ -n "${DISPLAY:-}" ] || jor_under_xvfb "$0" "$@"

launcher=$(realpath "$1") dbgrun=$(realpath "$2") root=$3
shift 3
[ $# -gt 0 ] || set -- /qn

arch=${JOR_WINE_ARCH:-win32}
jor_make_prefix "$root/sample-$arch" "$arch"
trap jor_cleanup EXIT

work=$(mktemp -d)
trap 'jor_cleanup; rm -rf "$work"' EXIT
printf '%s' "\"$(winepath -w "$launcher" 2> /dev/null)\" $*" > "$work/command.txt"

echo "Running $(basename "$launcher") $* in a $arch prefix ($WINEPREFIX)"
jor_wine 600 "$dbgrun" --log "$(winepath -w "$work/debug.txt")" --exit-code "$(winepath -w "$work/exit.txt")" \
                       --command-file "$(winepath -w "$work/command.txt")" > /dev/null 2>&1 || true
jor_wait_wineserver || true

echo "Exit code: $(cat "$work/exit.txt" 2> /dev/null || echo unknown)"
[ -s "$work/debug.txt" ] && { echo "Debug output:"; sed 's/^/  /' "$work/debug.txt"; }

installed=$(find "$WINEPREFIX/drive_c/Program Files" "$WINEPREFIX/drive_c/Program Files (x86)" \
                 -path '*JorSample/readme.txt' 2> /dev/null | head -n 1)

if [ -n "$installed" ]; then
    echo "The sample product is installed at $(winepath -w "$(dirname "$installed")" 2> /dev/null)"
    echo "  (on this machine: $(dirname "$installed"))"
    echo "  readme.txt says: $(tr -d '\r' < "$installed")"
else
    echo "No sample product was installed."
    exit 1
fi
