#!/usr/bin/env bash
# End-to-end tests of JorSetup.exe under Wine: launcher-test.sh SCENARIO win32|win64
#
# Each run works in a private prefix that starts as the cached one, so installs and planted files never leak
# into the next test. Paths come from the environment that CTest sets (see CMakeLists.txt):
# JOR_LAUNCHER, JOR_LARGE_LAUNCHER, JOR_DBGRUN, JOR_FAKE_MSIEXEC, JOR_PLANTED_MSIEXEC,
# JOR_PREFIX_ROOT, JOR_WORK_ROOT. The launcher is a GUI program and needs a display even
# when nobody looks: each run gets a private Xvfb (xvfb-run). Every msiexec run here is quiet (/qn) or
# fake, so no installer dialog can wait for a user who is not there.
set -u
scenario=$1 arch=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../wine/wine-prefix.sh"
jor_under_xvfb "$0" "$@"
source "$here/../test-lib.sh"

work="$JOR_WORK_ROOT/$scenario-$arch"
trap jor_cleanup EXIT

#==============================================================================
# A prefix of our own, with the launcher in a download folder whose name has a blank.
jor_unmount "$work/prefix"
rm -rf "$work" && mkdir -p "$work"
jor_make_prefix "$JOR_PREFIX_ROOT/$arch" "$arch" || exit 1
jor_private_prefix "$work/prefix" || exit 1

drive="$WINEPREFIX/drive_c"
downloads="$drive/Jor Downloads"
mkdir -p "$downloads" "$drive/a b"
cp "$JOR_LAUNCHER" "$downloads/JorSetup.exe"
temp="$drive/users/$(whoami)/Temp"

# What a 32-bit process sees as the system directory.
if [ "$arch" = win64 ]; then system32="$drive/windows/syswow64"; flavour=x64; else system32="$drive/windows/system32"; flavour=x86; fi

use_fake_msiexec() {
    cp "$JOR_FAKE_MSIEXEC" "$system32/msiexec.exe"
    # Wine would run its built-in msiexec whatever file stands in the system directory.
    export WINEDLLOVERRIDES="msiexec.exe=n"
    export JOR_FAKE_MSIEXEC_REPORT="$(winpath "$drive/msiexec-report.txt")"
}

# run_launcher LOGNAME COMMANDLINE [dbgrun options]: runs the launcher with exactly that
# command line under dbgrun; sets $exit_code and leaves the debug output in $work/LOGNAME.log.
run_launcher() {
    local name=$1 line=$2; shift 2
    printf '%s' "$line" > "$work/$name.cmd"
    rm -f "$work/$name.code" "$work/$name.log"
    jor_wine 300 "$JOR_DBGRUN" --log "Z:${work//\//\\}\\$name.log" --exit-code "Z:${work//\//\\}\\$name.code" \
        "$@" --command-file "Z:${work//\//\\}\\$name.cmd" > /dev/null 2>&1
    exit_code=$(cat "$work/$name.code" 2> /dev/null || echo "none")
}

no_workspace_left() { # temp dir
    [ -z "$(find "$1" -maxdepth 1 -iname 'mif*' 2> /dev/null)" ]
}

reg_value() { # key value
    local view=
    [ "$arch" = win64 ] && view=/reg:64
    jor_wine 60 reg query "$1" /v "$2" $view 2> /dev/null | tr -d '\r' | awk -v v="$2" '$1 == v { print $3 }'
}

launcher='"C:\Jor Downloads\JorSetup.exe"'

source "$here/launcher-scenarios.sh"
source "$here/window-scenarios.sh"

if ! declare -F "scenario_$scenario" > /dev/null; then
    echo "unknown scenario $scenario"
    exit 2
fi

"scenario_$scenario"
jor_cleanup
finish "$scenario ($arch)" && rm -rf "$work"
