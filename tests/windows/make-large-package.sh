#!/usr/bin/env bash
# make-large-package.sh OUT BYTES: incompressible bytes that start like an installer package.
set -eu
{ printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1'; head -c "$(($2 - 8))" /dev/urandom; } > "$1.tmp"
mv "$1.tmp" "$1"
