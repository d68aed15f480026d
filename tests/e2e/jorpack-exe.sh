#!/usr/bin/env bash
# The packer's command-line tests, run against jorpack.exe under Wine: the same script that
# checks the Linux jorpack gets a wrapper that runs the Windows one.
#
#     jorpack-exe.sh win32|win64 CLI-TEST.sh jorpack.exe WORKDIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../test-lib.sh"
source "$here/../wine/wine-prefix.sh"
need_args 4 "win32|win64 CLI-TEST.sh jorpack.exe WORKDIR" "$@"

arch=$1 test=$2 exe=$(realpath "$3") work="$4/$(basename "$2" .sh)-$arch"

jor_unmount "$work/prefix"
fresh_dir "$work"
trap 'jor_cleanup; rm -rf "$work"' EXIT
jor_make_prefix "${JOR_PREFIX_ROOT:-/tmp/jor-wine-prefixes}/$arch" "$arch" || exit 1
jor_private_prefix "$work/prefix" || exit 1

# The tests hand the packer Unix paths; relative ones and those below / reach Windows
# programs unchanged through Wine's drive Z:.
printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$exe" > "$work/jorpack"
chmod +x "$work/jorpack"

# The tests start hundreds of short runs. A wineserver that ends with each of them can be
# on its way out just as the next connects, which then dies of "recvmsg: Connection reset
# by peer": one server stays up for the whole test instead (jor_cleanup ends it).
wineserver -p || exit 1

bash "$test" "$work/jorpack"
