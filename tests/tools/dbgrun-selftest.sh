#!/bin/bash
#
# Checks dbgrun under Wine with dbgtestchild, in the cases the end-to-end tests
# lean on: debug strings arrive whole and unmangled (letters outside ASCII, lines
# longer than Wine's own trace would show, ANSI and wide, empty and unterminated
# strings), also where 32-bit code runs emulated; the child gets its command line
# and working directory exactly, the full 32-bit exit code is recorded, and
# dbgrun's own failures are told apart from the child's.
#
#     dbgrun-selftest.sh DBGRUN.exe DBGTESTCHILD.exe WORKDIR

set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../test-lib.sh
source "$here/../test-lib.sh"
# shellcheck source=../wine/wine-prefix.sh
source "$here/../wine/wine-prefix.sh"

need_args 3 "DBGRUN.exe DBGTESTCHILD.exe WORKDIR" "$@"

dbgrun="$1"
child="$2"
work="$3"

childw="$(winpath "$child")"
trap jor_cleanup EXIT

expected_strings()
{
    local cmdline="$1" cwd="$2"
    printf 'cmdline=[%s]\n' "$cmdline"
    printf 'cwd=[%s]\n' "$cwd"
    printf 'letters: caf\xc3\xa9 J\xc3\xb6rg \xc3\x86\n'
    printf 'long:'
    for _ in $(seq 150); do printf '0123456789'; done
    printf ':end\n'
    printf 'ansi: plain\n'
    printf 'no newline|joined\n'
}

# The launcher runs as a 32-bit process in both kinds of prefix, so dbgrun must too.
for arch in win32 win64; do
    check_prefix="$arch: "
    fresh_dir "$work/$arch"
    cd "$work/$arch" || exit 1
    jor_make_prefix "${JOR_PREFIX_ROOT:-/tmp/jor-wine-prefixes}/$arch" "$arch" || exit 1

    # --- command line after --, working directory, default exit code -------------
    jor_wine 120 "$dbgrun" --log plain.log --exit-code plain.code --cwd 'C:\windows' -- "$childw" one two
    status=$?

    check "shell sees the low byte of 3010" test "$status" -eq $((3010 & 255))
    check "exit-code file holds 3010" test "$(cat plain.code 2>/dev/null)" = "3010"
    expected_strings "$childw one two" 'C:\windows' >plain.expected
    check "debug strings recorded exactly (-- form)" cmp plain.log plain.expected

    # --- exact command line from a file, 32-bit exit code ------------------------
    # Doubled spaces and quotes that Wine would rebuild if they went through argv.
    cmdline="\"$childw\"   /flag  \"two words\"  \"\"  --exit 3221225477"
    printf '%s\n' "$cmdline" >cmd.txt
    jor_wine 120 "$dbgrun" --log file.log --exit-code file.code --command-file cmd.txt
    check "exit code above 2^31 recorded in full" test "$(cat file.code 2>/dev/null)" = "3221225477"
    expected_strings "$cmdline" "$(winpath "$work/$arch")" >file.expected
    check "command line from a file passed exactly" cmp file.log file.expected

    # --- dbgrun's own failures ----------------------------------------------------
    jor_wine 120 "$dbgrun" --log missing.log --exit-code missing.code -- 'C:\no\such\program.exe' 2>/dev/null
    status=$?
    check "a child that cannot start gives 127" test "$status" -eq 127
    check "and no exit-code file" test ! -e missing.code

    jor_wine 120 "$dbgrun" --frobnicate 2>/dev/null
    check "an unknown option gives 125" test $? -eq 125

    timeout 30 wineserver -k
done

finish dbgrun
