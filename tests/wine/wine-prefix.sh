# shellcheck shell=bash
#
# Wine plumbing shared by the end-to-end tests and the run-under-wine target.
# Source it, then:
#
#     jor_under_xvfb "$0" "$@"            # first: the script again, under a private X server
#     jor_make_prefix "$dir" win32        # or win64; exports WINEPREFIX/WINEARCH
#     jor_private_prefix "$dir/prefix"    # a throw-away prefix that starts as that one
#     jor_wine 120 msiexec /i foo.msi /qn # wine under a time limit
#
# A test that makes a prefix calls jor_cleanup from its EXIT trap.
#
# Every external step runs under `timeout`: a wedged wineserver or a modal
# dialog nobody can see must fail the test, not stall CI until its deadline.

# Wine is chatty on stderr; a test that wants a channel sets WINEDEBUG itself.
export WINEDEBUG="${WINEDEBUG:--all}"

# Wine takes the ANSI code page from the locale, and debug output reaches the tests in
# that code page: one locale everywhere keeps what they read the same on every machine.
export LC_ALL=C.UTF-8

: "${JOR_WINE_TIMEOUT:=300}"          # seconds for one wine command
: "${JOR_WINEBOOT_TIMEOUT:=600}"      # seconds to create a prefix from nothing

JOR_MOUNTS=()

jor_log()
{
    echo "[wine-prefix] $*" >&2
}

# Runs wine with a time limit: jor_wine SECONDS program args...
jor_wine()
{
    local limit="$1"
    shift
    timeout -k 10 "$limit" wine "$@"
}

# Blocks until the prefix's wineserver has exited, i.e. every process in the
# prefix has finished and the registry has been flushed to disk.
jor_wait_wineserver()
{
    timeout -k 5 "${1:-$JOR_WINE_TIMEOUT}" wineserver -w
}

jor_prefix_stamp()
{
    # Wine rewrites a prefix when its own version changes, so a prefix made by
    # another Wine is not the one a cached stamp vouches for.
    echo "jor-prefix v3 $1 $(wine --version 2>/dev/null)"
}

# jor_make_prefix DIR win32|win64
#
# Creates (or reuses) a Wine prefix in DIR and exports WINEPREFIX and WINEARCH
# for it. Reuse hinges on a stamp written only after a fully successful setup,
# so a run killed halfway leaves a prefix that the next run rebuilds.
jor_make_prefix()
{
    local dir="$1" arch="$2" lockfd key name type data

    case "$arch" in
        win32|win64) ;;
        *) jor_log "jor_make_prefix: arch must be win32 or win64, not '$arch'"; return 2 ;;
    esac

    [ -n "$dir" ] || { jor_log "jor_make_prefix: no directory given"; return 2; }

    mkdir -p "$(dirname "$dir")" || return 1
    dir="$(cd "$(dirname "$dir")" && pwd)/$(basename "$dir")"

    export WINEPREFIX="$dir"
    export WINEARCH="$arch"

    local stamp="$dir/.jor-prefix-stamp"
    local want
    want="$(jor_prefix_stamp "$arch")"

    # Two tests may ask for the same cached prefix at once; the second must
    # wait for the first rather than boot into a half-made directory.
    exec {lockfd}>"$dir.lock" || return 1
    if ! timeout "$JOR_WINEBOOT_TIMEOUT" flock "$lockfd"; then
        jor_log "timed out waiting for lock on $dir"
        exec {lockfd}>&-
        return 1
    fi

    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
        exec {lockfd}>&-
        return 0
    fi

    jor_log "creating $arch prefix in $dir"
    rm -rf "$dir"

    local started=$SECONDS rc=0

    # Mono and Gecko are not installed (and cannot be downloaded here); without
    # these overrides wineboot would sit on a dialog offering to fetch them.
    # winemenubuilder would put .desktop files and MIME types into the host's HOME.
    WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d" \
        timeout -k 10 "$JOR_WINEBOOT_TIMEOUT" wineboot -i >/dev/null 2>&1 || rc=$?
    [ $rc -eq 0 ] && { jor_wait_wineserver "$JOR_WINEBOOT_TIMEOUT" || rc=$?; }

    # A crashing child must end the test, not open winedbg's dialog. Xvfb has no
    # window manager, so Wine draws the title bar itself (Decorated=N) and does not
    # hand windows to a manager (Managed=N): a managed window that is hidden waits two
    # seconds for the manager that never answers, which is all that would be measured.
    # And winemenubuilder stays off for good, since installs run it again.
    local setting
    for setting in \
        'HKCU\Software\Wine\WineDbg|ShowCrashDialog|REG_DWORD|0' \
        'HKCU\Software\Wine\X11 Driver|Decorated|REG_SZ|N' \
        'HKCU\Software\Wine\X11 Driver|Managed|REG_SZ|N' \
        'HKCU\Software\Wine\DllOverrides|winemenubuilder.exe|REG_SZ|'
    do
        [ $rc -eq 0 ] || break
        IFS='|' read -r key name type data <<<"$setting"
        jor_wine 60 reg add "$key" /v "$name" /t "$type" /d "$data" /f >/dev/null 2>&1 || rc=$?
    done
    [ $rc -eq 0 ] && { jor_wait_wineserver || rc=$?; }

    if [ $rc -ne 0 ]; then
        jor_log "creating prefix $dir failed (exit $rc)"
        timeout 30 wineserver -k >/dev/null 2>&1
        exec {lockfd}>&-
        return 1
    fi

    echo "$want" >"$stamp"
    jor_log "prefix ready after $((SECONDS - started)) s"
    exec {lockfd}>&-
    return 0
}

# jor_private_prefix DIR: a prefix of the test's own in DIR that starts as the one
# that jor_make_prefix set up, so installs and planted files never reach the cache or
# the next test. Where the kernel allows, DIR is an overlay on the cached prefix, which
# copies only what the test changes; elsewhere it is a full copy.
jor_private_prefix()
{
    local cached="$WINEPREFIX" dir="$1"

    jor_unmount "$dir"
    rm -rf "$dir" "$dir.upper" "$dir.work"
    mkdir -p "$dir" "$dir.upper" "$dir.work" || return 1

    if mount -t overlay overlay -o "lowerdir=$cached,upperdir=$dir.upper,workdir=$dir.work" "$dir" 2>/dev/null; then
        JOR_MOUNTS+=("$dir")
    else
        rm -rf "$dir" "$dir.upper" "$dir.work"
        cp -a "$cached" "$dir" || return 1
    fi

    export WINEPREFIX="$dir"
}

# jor_mount DIR MOUNT-ARGS...: mounts something at DIR that jor_cleanup takes down again.
jor_mount()
{
    local dir="$1"
    shift
    mkdir -p "$dir" && mount "$@" "$dir" && JOR_MOUNTS+=("$dir")
}

# jor_unmount DIR: takes down what is mounted at DIR, also what a killed run left there.
jor_unmount()
{
    if mountpoint -q "$1" 2>/dev/null; then
        umount "$1" 2>/dev/null || umount -l "$1"
    fi
}

# jor_i386_mode: how 32-bit code runs on this machine, for tests that report times.
jor_i386_mode()
{
    if [ "$(head -n 1 /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null)" = enabled ]; then
        echo "emulated (qemu-user)"
    else
        echo "native"
    fi
}

# jor_under_xvfb "$0" "$@": as a script's first step, runs the script again under a private
# X server (xvfb-run), which ends with it. The display number comes from the process id, so
# parallel runs never pick the same one, as xvfb-run's own choice (-a) can.
jor_under_xvfb()
{
    [ -n "${JOR_UNDER_XVFB:-}" ] && return 0
    JOR_UNDER_XVFB=1 exec xvfb-run -n "$((100 + $$ % 30000))" -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
        bash "$@"
}

# Stops the prefix's wineserver (and with it every Wine process in it), takes
# down what the test mounted, private prefixes included. Safe to call more than once.
jor_cleanup()
{
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        timeout 30 wineserver -k >/dev/null 2>&1
        timeout 30 wineserver -w >/dev/null 2>&1
    fi

    # Last mounted first: a test's own mounts may sit inside its private prefix.
    local i
    for ((i = ${#JOR_MOUNTS[@]} - 1; i >= 0; i--)); do
        jor_unmount "${JOR_MOUNTS[i]}"
        rm -rf "${JOR_MOUNTS[i]}.upper" "${JOR_MOUNTS[i]}.work"
    done
    JOR_MOUNTS=()
}
