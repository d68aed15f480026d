#!/bin/bash
#
# JorSetup.exe is handed out on its own, so it must be a 32-bit GUI program that
# loads nothing but what every Windows has (a toolchain runtime DLL left dynamic would
# make it fail to start on a clean machine), and nothing before it has limited the DLL
# search (a download folder may hold DLLs of any name).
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

# What the loader may map before the launcher's first instruction: kernel32 and msvcrt (with
# ntdll beneath them), which every Windows maps from the system directory. Everything else,
# and everything that imports in turn, waits until the launcher has limited the DLL search
# to System32 (delay-loaded, which objdump lists apart from the imports).
allowed_imports="kernel32.dll msvcrt.dll ntdll.dll"

headers="$(timeout 60 "$objdump" -p "$exe")" || { echo "FAIL: $objdump -p $exe"; exit 1; }

check "PE32, not PE32+" grep -qE '^Magic[[:space:]]+010b' <<<"$headers"
check "i386 machine" grep -qE 'file format pei-i386' <<<"$headers"
check "Windows GUI subsystem, no console window" grep -qE '^Subsystem[[:space:]]+0*2[[:space:]]' <<<"$headers"
check "large address aware" grep -qi 'large address aware' <<<"$headers"

mapfile -t dlls < <(sed -nE 's/^[[:space:]]*DLL Name:[[:space:]]*([^[:space:]]+).*/\1/p' <<<"$headers" | tr '[:upper:]' '[:lower:]' | sort -u)

echo "imports: ${dlls[*]}"

check "the imports are exactly: $allowed_imports" test "${dlls[*]}" = "$allowed_imports"

# Size figure, for watching the launcher grow; not a limit.
echo "JorSetupStub.exe: $(stat -c %s "$exe") bytes"

finish launcher-imports
