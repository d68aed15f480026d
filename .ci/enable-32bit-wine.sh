#!/usr/bin/env bash
# Makes 32-bit Windows programs runnable under Wine on this machine, natively where the
# kernel runs 32-bit code and through qemu-user CPU emulation where it refuses to
# ("32-bit emulation disabled": every i386 binary, Wine's loader included, then fails with
# "Exec format error"). Says in one line which way it chose. Safe to run again.
#
# JOR_EMULATE_I386=1 forces emulation on a machine that could run 32-bit code natively,
# so the emulated path can be run and debugged anywhere.
#
# For emulation it changes the machine:
#   - adds Debian's bookworm-backports suite (/etc/apt/sources.list.d/jor-bookworm-backports.sources)
#     and installs qemu-user from it (bookworm's own qemu 7.2 crashes under Wine);
#   - mounts binfmt_misc if it is not, and registers qemu-i386 for i386 ELF binaries,
#     with the F flag so that the interpreter is found in every mount namespace.
# The registration lasts until reboot. To undo it at once:
#   echo -1 > /proc/sys/fs/binfmt_misc/qemu-i386
set -euo pipefail
source "$(dirname "$0")/apt.sh"

binfmt=/proc/sys/fs/binfmt_misc
entry=$binfmt/qemu-i386
loader=/usr/lib/wine/wine

# A registered entry takes priority over the kernel's own 32-bit support, so it is switched
# off before native support is probed.
[ -e "$entry" ] && echo 0 > "$entry"

native_ok=false
"$loader" --version > /dev/null 2>&1 && native_ok=true

if $native_ok && [ "${JOR_EMULATE_I386:-0}" != 1 ]; then
    [ -e "$entry" ] && echo -1 > "$entry"
    echo "32-bit Windows programs run natively"
    exit 0
fi

if ! /usr/bin/qemu-i386 --version 2> /dev/null | grep -qE 'version ([89]|[1-9][0-9])\.'; then
    suite=/etc/apt/sources.list.d/jor-bookworm-backports.sources
    if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm-backports' \
                      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' > "$suite"
    fi
    apt_update
    apt-get install -y -q --no-install-recommends -t bookworm-backports qemu-user
fi

mountpoint -q "$binfmt" || mount -t binfmt_misc binfmt_misc "$binfmt"

# Registered anew every time: an entry left by another package may name another qemu.
[ -e "$entry" ] && echo -1 > "$entry"
# i386 executables and shared objects (ELF class 32, little-endian, machine 3).
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
printf '%s' ":qemu-i386:M::$magic:$mask:/usr/bin/qemu-i386:F" > "$binfmt/register"

if ! "$loader" --version > /dev/null 2>&1; then
    echo "32-bit Windows programs cannot run here, not even through qemu-user" >&2
    exit 1
fi

if $native_ok; then
    echo "32-bit Windows programs run through qemu-user emulation (forced by JOR_EMULATE_I386=1)"
else
    echo "32-bit Windows programs run through qemu-user emulation (this kernel refuses 32-bit code)"
fi
