#!/bin/bash
#
# patch-juce.sh runs at every configure on whatever copy of JUCE is there, so a
# second run must change nothing, and a JUCE whose sources moved under a patch
# must stop the build instead of shipping stock behaviour. Only the files the
# script edits are copied: it skips modules that are absent, and a full copy
# of the three modules would make this slow for no gain.
#
#     juce-patch-idempotent.sh patch-juce.sh JUCE_MODULES_DIR WORKDIR

set -u

# shellcheck source=../test-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../test-lib.sh"

need_args 3 "patch-juce.sh JUCE_MODULES_DIR WORKDIR" "$@"

script="$1"
juce="$2"
work="$3"

files=(juce_core/native/juce_win32_ComSmartPtr.h
       juce_core/system/juce_StandardHeader.h
       juce_core/text/juce_String.cpp
       juce_core/juce_core.cpp
       juce_core/threads/juce_Thread.cpp
       juce_core/threads/juce_ThreadPool.cpp
       juce_events/messages/juce_MessageManager.cpp
       juce_graphics/image_formats/juce_PNGLoader.cpp
       juce_graphics/image_formats/juce_JPEGLoader.cpp
       juce_gui_basics/native/juce_win32_Windowing.cpp)
sets=11

fresh_dir "$work"
trap 'rm -rf "$work"' EXIT

fresh_copy() # dir
{
    local f
    for f in "${files[@]}"; do
        mkdir -p "$1/$(dirname "$f")"
        cp "$juce/$f" "$1/$f" || return 1
    done
}

patch() # dir name: runs the script, keeping its exit code, stdout and stderr
{
    timeout 60 bash "$script" "$1" >"$work/$2.out" 2>"$work/$2.err"
    echo $? >"$work/$2.code"
}

applied_line() # dir count
{
    printf 'patch-juce.sh: %s patch set(s) applied to %s\n' "$2" "$1"
}

# --- twice on the same tree ------------------------------------------------
tree="$work/tree"
fresh_copy "$tree" || { echo "FAIL: cannot copy from $juce"; exit 1; }

patch "$tree" first
check "first run succeeds" test "$(cat "$work/first.code")" = 0
check "first run applies all $sets patch sets" test "$(cat "$work/first.out")" = "$(applied_line "$tree" $sets)"
(cd "$tree" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/after-first.sum"

patch "$tree" second
check "second run succeeds" test "$(cat "$work/second.code")" = 0
check "second run applies nothing" test "$(cat "$work/second.out")" = "$(applied_line "$tree" 0)"
check "second run leaves every file as it was" \
    bash -c 'cd "$1" && sha256sum --quiet -c "$2"' _ "$tree" "$work/after-first.sum"
check "no temporary files left behind" test -z "$(find "$tree" -name '*.tmp')"

# --- a moved anchor --------------------------------------------------------
# change_anchor NAME FILE OLD NEW TAG: a fresh tree whose FILE no longer holds
# OLD must make the run fail, name the patch, and leave no marker that would make
# the next run skip the file.
change_anchor()
{
    local name="$1" file="$2" old="$3" new="$4" tag="$5" marker="$6" dir="$work/$1"

    fresh_copy "$dir" || { check "$name: copy" false; return; }
    OLD="$old" NEW="$new" perl -0pi -e 's/\Q$ENV{OLD}\E/$ENV{NEW}/ or die' "$dir/$file" 2>/dev/null ||
        { check "$name: anchor present in stock JUCE" false; return; }

    patch "$dir" "$name"
    check "$name: run fails" test "$(cat "$work/$name.code")" -ne 0
    check "$name: error names the patch" grep -qF "$tag" "$work/$name.err"
    check "$name: no marker on the failed file" test -z "$(grep -F "jor-patch: $marker" "$dir/$file")"
}

change_anchor uuidof juce_core/native/juce_win32_ComSmartPtr.h \
    '(JUCE_MINGW && JUCE_32BIT) ||' '(JUCE_MINGW && JUCE_32BIT) or' mingw32-uuidof mingw32-uuidof

# The last edit of a multi-edit set, after the earlier ones have already gone in.
change_anchor vblank juce_gui_basics/native/juce_win32_Windowing.cpp \
    'using VBlankListener = ComponentPeer::VBlankListener;' 'using VBlankListener = ComponentPeer::VBlankListener ;' \
    vblank-marker vblank-repaint

if any_failed; then
    for f in "$work"/*.out "$work"/*.err; do
        echo "--- $(basename "$f")"; cat "$f"
    done
fi

finish juce-patch-idempotent
