#!/bin/bash
#
# JorSetup.exe is handed out on its own, so it must be a 32-bit GUI program that
# loads nothing but what every Windows has: a toolchain runtime DLL (zlib,
# libstdc++, libgcc, winpthread) left dynamic would make it fail to start on a
# clean machine, while the developer's machine, which has it, sees nothing wrong.
# Checked on the stub, which is the launcher without its packages; also prints what it
# costs.
#
#     launcher-imports.sh OBJDUMP JorSetupStub.exe

set -u

# shellcheck source=../test-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../test-lib.sh"

need_args 2 "OBJDUMP JorSetupStub.exe" "$@"

objdump="$1"
exe="$2"

# Windows' KnownDLLs: always loaded from the system directory, never from beside the exe.
# Any other DLL is loaded on first use, after the launcher has limited the DLL search
# (delay-loaded, which objdump lists apart from the imports).
system_dlls=(advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32
             kernel32 msctf msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi
             shcore shell32 shlwapi user32 wldap32 ws2_32)

is_system_dll() # lower-case name without .dll
{
    local known
    for known in "${system_dlls[@]}"; do
        [ "$1" = "$known" ] && return 0
    done
    return 1
}

headers="$(timeout 60 "$objdump" -p "$exe")" || { echo "FAIL: $objdump -p $exe"; exit 1; }

check "PE32, not PE32+" grep -qE '^Magic[[:space:]]+010b' <<<"$headers"
check "i386 machine" grep -qE 'file format pei-i386' <<<"$headers"
check "Windows GUI subsystem, no console window" grep -qE '^Subsystem[[:space:]]+0*2[[:space:]]' <<<"$headers"
check "large address aware" grep -qi 'large address aware' <<<"$headers"

mapfile -t dlls < <(sed -nE 's/^[[:space:]]*DLL Name:[[:space:]]*([^[:space:]]+).*/\1/p' <<<"$headers" | tr '[:upper:]' '[:lower:]' | sort -u)

echo "imports: ${dlls[*]}"

# An empty list would mean the parse went wrong, not that the exe imports nothing.
check "import table parsed (kernel32 present)" test -n "$(printf '%s\n' "${dlls[@]}" | grep -x kernel32.dll)"

for dll in "${dlls[@]}"; do
    case "$dll" in
        zlib*|libz*|libstdc++*|libgcc*|libwinpthread*|libssp*|libatomic*)
            check "$dll is a toolchain runtime that must be linked statically" false
            continue ;;
    esac
    check "$dll is one of the KnownDLLs" is_system_dll "${dll%.dll}"
done

# Size figure, for watching the launcher grow; not a limit.
echo "JorSetupStub.exe: $(stat -c %s "$exe") bytes"

finish launcher-imports
