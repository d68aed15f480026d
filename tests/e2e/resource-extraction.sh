#!/bin/bash
#
# The launcher's extraction thread over a real payload resource, in a Wine
# prefix of either width: a good resource yields both packages byte for byte and
# says nothing; a missing one and a damaged one fail with the launcher's known
# debug lines and nothing else, so a support log can always be read.
#
#     resource-extraction.sh win32|win64 DBGRUN.exe CHECK.exe CHECK_EMPTY.exe \
#                            X86.msi X64.msi WORKDIR

set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../test-lib.sh
source "$here/../test-lib.sh"
# shellcheck source=../wine/wine-prefix.sh
source "$here/../wine/wine-prefix.sh"

need_args 7 "win32|win64 DBGRUN.exe CHECK.exe CHECK_EMPTY.exe X86.msi X64.msi WORKDIR" "$@"

arch="$1"
dbgrun="$2"
check_exe="$3"
empty_exe="$4"
x86_msi="$5"
x64_msi="$6"
work="$7/$arch"
check_prefix="$arch: "

# A dialog nobody can see would stall the run until its deadline.
unset DISPLAY

fresh_dir "$work"
trap 'jor_cleanup; rm -rf "$work"; rmdir "${work%/*}" 2>/dev/null' EXIT

jor_make_prefix "${JOR_PREFIX_ROOT:-/tmp/jor-wine-prefixes}/$arch" "$arch" || exit 1

# run NAME EXE: runs EXE with NAME's own output directory under dbgrun, leaving
# NAME.log (debug strings), NAME.code (full exit code) and NAME.out (stdout).
run()
{
    local name="$1" exe="$2"
    rm -rf "${work:?}/$name" "$work/$name".{log,code,out}
    jor_wine 120 "$dbgrun" --log "$(winpath "$work/$name.log")" --exit-code "$(winpath "$work/$name.code")" \
        -- "$(winpath "$exe")" "$(winpath "$work/$name")" >"$work/$name.out" 2>/dev/null
}

exit_code()
{
    cat "$work/$1.code" 2>/dev/null || echo "no exit code"
}

is_empty_file()
{
    [ -f "$1" ] && [ ! -s "$1" ]
}

# --- a good resource -------------------------------------------------------
run good "$check_exe"
check "good resource: exit code 0" test "$(exit_code good)" = 0
check "good resource: both flavours reach 100" \
    test "$(tr -d '\r' <"$work/good.out")" = $'x86: 100\nx64: 100'
check "good resource: 32-bit package intact" cmp "$x86_msi" "$work/good/Jor5_x86.msi"
check "good resource: 64-bit package intact" cmp "$x64_msi" "$work/good/Jor5_x64.msi"
check "good resource: nothing in the debug log" is_empty_file "$work/good.log"

# --- no resource at all ----------------------------------------------------
# Wine answers a module without any resource section with 1812
# (ERROR_RESOURCE_DATA_NOT_FOUND). The message carries its own line break and
# the debug output adds one more.
missing_line=$'FindResource returned NULL and GetLastError() is 1812\n\n'
printf '%s%s' "$missing_line" "$missing_line" >"$work/missing.expected"

run missing "$empty_exe"
check "missing resource: exit code 1" test "$(exit_code missing)" = 1
check "missing resource: one FindResource line per flavour" cmp "$work/missing.expected" "$work/missing.log"

# --- a damaged payload -----------------------------------------------------
damaged_exe="$work/damaged.exe"
cp "$check_exe" "$damaged_exe"

if ! python3 "$here/../pe_tools.py" damage-resource "$damaged_exe" "$(product_constant JOR_PAYLOAD_RESOURCE_NAME)" flip; then
    echo "FAIL: $arch: could not damage a copy of $check_exe"
    exit 1
fi

# A flavour's byteswritten line names that flavour's own package size.
sizes="$(stat -c %s "$x86_msi")|$(stat -c %s "$x64_msi")"
known_damage="WriteOSAppropriateInstaller: (payload checksum mismatch|byteswritten=[0-9]+ but ($sizes) expected|first chunk of data read was only [0-9]+ bytes!)"

damage_lines_known()
{
    local log="$1"
    # Each debug string ends with exactly one line break, so a blank line is an unknown line too.
    [ -s "$log" ] && [ "$(tail -c 1 "$log" | od -An -c | tr -d ' ')" = '\n' ] &&
        ! grep -qvxE "$known_damage" "$log"
}

run damaged "$damaged_exe"
check "damaged payload: exit code 1" test "$(exit_code damaged)" = 1
check "damaged payload: neither flavour reaches 100" \
    test -z "$(tr -d '\r' <"$work/damaged.out" | grep -xE 'x(86|64): 100')"
check "damaged payload: only known debug lines" damage_lines_known "$work/damaged.log"
check "damaged payload: at least one line per flavour" test "$(wc -l <"$work/damaged.log")" -ge 2

if any_failed; then
    for f in good missing damaged; do
        echo "--- $f.out"; cat "$work/$f.out" 2>/dev/null
        echo "--- $f.log"; od -c "$work/$f.log" 2>/dev/null | head -20
    done
fi

finish "resource-extraction ($arch)"
