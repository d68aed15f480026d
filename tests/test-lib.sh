# shellcheck shell=bash
#
# Helpers shared by the shell tests. Source it, then:
#
#     need_args 2 "OBJDUMP JorSetupStub.exe" "$@"
#     fresh_dir "$work"
#     check "it exits 0" test "$code" = 0
#     check "no workspace is left" not grep -q mif list.txt
#     finish launcher-imports             # last line: the script's exit code
#
# check runs its command as given rather than through eval, so a description
# or an argument with quotes or spaces in it cannot change what is tested.

passed=0
failed=0

# Put before every FAIL line, so a script that runs its checks once per prefix
# (check_prefix="$arch: ") says which run failed.
check_prefix=""

# check DESCRIPTION COMMAND...: counts the command's outcome and names it when it fails.
check()
{
    local what="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "FAIL: $check_prefix$what"
        failed=$((failed + 1))
    fi
}

# For check: a command's status turned round, a string against a glob, a command's status
# without its output.
not()
{
    ! "$@"
}

matches()
{
    [[ "$1" == $2 ]]
}

quiet()
{
    "$@" > /dev/null 2>&1
}

# A path as Windows programs in the prefix write it: C: for the prefix's own drive, Z:
# (where Wine maps the Unix root) for anything else.
winpath()
{
    local p="$1" drive="${WINEPREFIX:-/nonexistent}/drive_c"
    if [[ "$p" == "$drive"/* ]]; then
        p="${p#"$drive"}"
        echo "C:${p//\//\\}"
    else
        echo "Z:${p//\//\\}"
    fi
}

# need_args COUNT USAGE "$@": a wrong call would otherwise test the wrong
# files, or wipe a directory it was never given, before anything fails.
need_args()
{
    local count="$1" usage="$2"
    shift 2
    if [ $# -ne "$count" ]; then
        echo "usage: $0 $usage" >&2
        exit 2
    fi
}

# A work directory left by an earlier run must not satisfy this one's checks.
fresh_dir()
{
    rm -rf "$1"
    mkdir -p "$1"
}

# product_constant NAME: a text that the launcher, jorpack and the tests share, from the
# generated ProductConstants.h that the test's environment names (CTest sets it).
product_constant()
{
    sed -n "s/^#define $1 *\"\(.*\)\"\$/\1/p" "${JOR_PRODUCT_CONSTANTS:?names no ProductConstants.h}"
}

# True once any check has failed, for dumping what a failure needs explained.
any_failed()
{
    [ "$failed" -ne 0 ]
}

# need_tools HINT TOOL...: skips the test (status 77) when a tool is missing, saying which
# and how to get them (HINT).
need_tools()
{
    local hint="$1" missing="" tool
    shift
    for tool in "$@"; do
        command -v "$tool" > /dev/null || missing="$missing $tool"
    done
    if [ -n "$missing" ]; then
        echo "SKIP: missing$missing ($hint)"
        exit 77
    fi
}

# json_field FILE PATH.TO.FIELD: a field of a JSON file, text as it is and anything else as JSON.
json_field()
{
    python3 -c 'import json, sys
value = json.load(open(sys.argv[1]))
for key in sys.argv[2].split("."): value = value[key]
print(value if isinstance(value, str) else json.dumps(value))' "$@"
}

# msi NAME SIZE: a file of random bytes that starts like an installer package.
msi()
{
    { printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1'; head -c "$(($2 - 8))" /dev/urandom; } > "$1"
}

# finish NAME: the summary line; its status is the test's result.
finish()
{
    echo "$1: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
