#!/usr/bin/env bash
# Builds a small launcher stub with the MinGW cross compiler: a 32-bit GUI program with an
# icon group, a manifest and version information like the launcher's, and no payload.
#
#   make-test-stub.sh OUTPUT.exe [--no-resources] [gcc options...]
#
# By default the linker puts .reloc after .rsrc; -Wl,--disable-reloc-section leaves .rsrc last.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
output=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
resources=stub.res.o
if [ "${1:-}" = --no-resources ]; then resources=""; shift; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > stub.c << 'EOF'
#include <windows.h>
#include <ProductConstants.h>
int WINAPI WinMain (HINSTANCE i, HINSTANCE p, LPSTR c, int s) { return FindResourceA (0, JOR_PAYLOAD_RESOURCE_NAME, MAKEINTRESOURCEA (JOR_PAYLOAD_RESOURCE_TYPE)) ? 0 : 1; }
EOF
cat > stub.manifest << 'EOF'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"><assemblyIdentity type="win32" name="Jor.Stub" version="1.0.0.0"/></assembly>
EOF
cat > stub.rc << 'EOF'
#include <winresrc.h>
LANGUAGE LANG_NEUTRAL, SUBLANG_NEUTRAL
IDR_MAINFRAME ICON "stub.ico"
1 24 "stub.manifest"
1 VERSIONINFO FILEVERSION 1,2,3,4 PRODUCTVERSION 1,2,3,4
BEGIN
    BLOCK "StringFileInfo" BEGIN BLOCK "040904B0" BEGIN VALUE "ProductName", "Jor Stub" END END
    BLOCK "VarFileInfo" BEGIN VALUE "Translation", 0x0409, 1200 END
END
EOF
python3 "$here/../pe_tools.py" stub-icon stub.ico
i686-w64-mingw32-windres stub.rc -O coff -o stub.res.o
i686-w64-mingw32-gcc -Os -s -mwindows -I "$(dirname "${JOR_PRODUCT_CONSTANTS:?names no ProductConstants.h}")" "$@" stub.c $resources -o "$output"
