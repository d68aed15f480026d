#!/bin/bash
#
# A bundled launcher must read as an ordinary Windows program to the tools that others run
# on it: binutils' objdump, icoutils' wrestool. (osslsigncode signs and verifies one in the
# "signed" launcher scenario.)
#
#     bundled-readers.sh OBJDUMP JorSetup.exe

set -u

# shellcheck source=../test-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../test-lib.sh"

need_args 2 "OBJDUMP JorSetup.exe" "$@"

objdump="$1"
exe="$2"

headers=$("$objdump" -p "$exe" 2>&1)
check "objdump -p reads it" test $? -eq 0
check "and finds the resource directory" grep -qE 'Resource Directory' <<< "$headers"
check "objdump -h lists .rsrc" grep -q '\.rsrc' <<< "$("$objdump" -h "$exe" 2>&1)"

resources=$(wrestool -l "$exe" 2>&1)
echo "$resources" | grep -v 'type=icon '
check "wrestool lists the icon group" grep -q "type=group_icon" <<< "$resources"
check "the manifest" grep -qE -- "--type=24 .*--language" <<< "$resources"
check "the version information" grep -q "type=version" <<< "$resources"
check "and the payload in English (United Kingdom)" grep -qF -- "--type=10 --name='$(product_constant JOR_PAYLOAD_RESOURCE_NAME)' --language=2057" <<< "$resources"

finish bundled-readers
