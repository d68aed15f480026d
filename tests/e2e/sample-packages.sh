#!/bin/bash
#
# The launcher's end-to-end tests tell which package ran by what the sample
# packages leave behind. This checks that those marks are where the tests will
# look: the 32-bit package in a 32-bit prefix, the 64-bit one in the 64-bit
# registry view and Program Files of a 64-bit prefix, and that a 32-bit system
# refuses the 64-bit package rather than half-installing it.
#
#     sample-packages.sh JorSample_x86.msi JorSample_x64.msi DBGRUN.exe WORKDIR

set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../test-lib.sh
source "$here/../test-lib.sh"
# shellcheck source=../wine/wine-prefix.sh
source "$here/../wine/wine-prefix.sh"

need_args 4 "JorSample_x86.msi JorSample_x64.msi DBGRUN.exe WORKDIR" "$@"

x86_msi="$1"
x64_msi="$2"
dbgrun="$3"
work="$4"

root="${JOR_PREFIX_ROOT:-/tmp/jor-wine-prefixes}"
fresh_dir "$work"
trap jor_cleanup EXIT

# Runs msiexec under dbgrun, for the full exit code: msiexec's are above 255.
msiexec_code()
{
    local name="$1"
    shift
    rm -f "$work/$name.code"
    jor_wine 120 "$dbgrun" --log "$work/$name.dbg" --exit-code "$work/$name.code" \
        -- 'C:\windows\system32\msiexec.exe' "$@" >/dev/null 2>&1
    cat "$work/$name.code" 2>/dev/null || echo "dbgrun failed"
}

flavour_value()
{
    jor_wine 60 reg query 'HKLM\Software\JorSample' /v Flavour "$@" 2>/dev/null | tr -d '\r' | awk '$1 == "Flavour" { print $3 }'
}

uninstall()
{
    msiexec_code cleanup /x "$(winpath "$1")" /qn >/dev/null
}

# --- 32-bit prefix ---------------------------------------------------------
jor_make_prefix "$root/win32" win32 || exit 1
jor_private_prefix "$work/win32" || exit 1

check "x86 package installs in a win32 prefix" \
    test "$(msiexec_code x86 /i "$(winpath "$x86_msi")" /qn /l*v "$(winpath "$work/x86.log")")" = 0
check "x86 package sets Flavour=x86" test "$(flavour_value)" = x86
check "x86 readme under Program Files" grep -q 'x86 flavour' "$WINEPREFIX/drive_c/Program Files/JorSample/readme.txt"
check "msiexec /l*v writes a log" grep -q 'Jor Sample' "$work/x86.log"

check "x64 package refused on win32 (1633)" \
    test "$(msiexec_code x64 /i "$(winpath "$x64_msi")" /qn)" = 1633

uninstall "$x86_msi"
check "x86 package uninstalls" test -z "$(flavour_value)"
jor_cleanup

# --- 64-bit prefix ---------------------------------------------------------
jor_make_prefix "$root/win64" win64 || exit 1
jor_private_prefix "$work/win64" || exit 1

check "x64 package installs in a win64 prefix" \
    test "$(msiexec_code x64 /i "$(winpath "$x64_msi")" /qn)" = 0
check "x64 package writes the 64-bit registry view" test "$(flavour_value /reg:64)" = x64
check "and not the 32-bit one" test -z "$(flavour_value /reg:32)"
check "x64 readme under Program Files" grep -q 'x64 flavour' "$WINEPREFIX/drive_c/Program Files/JorSample/readme.txt"

check "x86 package installs in a win64 prefix too" \
    test "$(msiexec_code x86w64 /i "$(winpath "$x86_msi")" /qn)" = 0
check "x86 package writes the 32-bit view there" test "$(flavour_value /reg:32)" = x86
check "x86 readme under Program Files (x86)" grep -q 'x86 flavour' "$WINEPREFIX/drive_c/Program Files (x86)/JorSample/readme.txt"

finish sample-packages
