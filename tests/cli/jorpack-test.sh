#!/usr/bin/env bash
# The packer as release engineers run it: exit codes, error lines, and that a payload
# round-trips byte for byte and never appears half-written under its name.
set -u
. "$(dirname "$0")/../test-lib.sh"
jorpack=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

msi a.msi 5000; msi b.msi 10000

"$jorpack" --help > help.txt && "$jorpack" help pack > help-pack.txt && "$jorpack" extract --help > help-extract.txt
check "help prints usage" grep -q "jorpack COMMAND" help.txt
check "help pack prints its usage" grep -q "jorpack pack --x86" help-pack.txt
check "extract --help prints its usage" grep -q "^Usage: jorpack extract" help-extract.txt
check "--version prints the version" test "$("$jorpack" --version | tr -d "\r" | grep -cx "jorpack [0-9][0-9.]*")" -eq 1

"$jorpack" pack --x86 a.msi --x64 b.msi -o p.bin
check "pack succeeds" test $? -eq 0 -a -s p.bin
check "default level gives the usual zlib header" test "$(head -c 2 p.bin | od -An -tx1 | tr -d " ")" = "789c"

"$jorpack" list p.bin > list.txt
check "list shows sizes and blocks" grep -q "32-bit package: *5000 bytes, 3 blocks" list.txt
check "of both packages" grep -q "64-bit package: *10000 bytes, 5 blocks" list.txt
check "list shows pairs" grep -q "slot pairs: *5" list.txt
check "and length" grep -q "decompressed length: 22528 (expected 22528)" list.txt
check "list says the stream checks out" grep -q "complete, checksum matches" list.txt

"$jorpack" extract p.bin --x86 -o x86.msi && "$jorpack" extract p.bin --x64 -o x64.msi
check "extract gives the 32-bit package back" cmp -s a.msi x86.msi
check "and the 64-bit one" cmp -s b.msi x64.msi

echo old > x86.msi
"$jorpack" extract p.bin --x86 -o x86.msi
check "extract replaces an existing output" cmp -s a.msi x86.msi

"$jorpack" pack --x86 a.msi --x64 b.msi -o p0.bin --level 0 && "$jorpack" extract p0.bin --x64 -o l0.msi
check "level 0 round-trips" cmp -s b.msi l0.msi

# Errors: one line on stderr, status 1, nothing left under the output's name.
"$jorpack" pack --x86 a.msi --x64 missing.msi -o e1.bin 2> err.txt
check "missing package fails" test $? -eq 1 -a ! -e e1.bin -a "$(wc -l < err.txt)" -eq 1
check "saying which" grep -q "cannot read --x64 package missing.msi: " err.txt

echo "not an installer" > text.txt
"$jorpack" pack --x86 text.txt --x64 b.msi -o e2.bin 2> err.txt
check "non-package is refused" test $? -eq 1 -a ! -e e2.bin
check "by name" grep -q "x86 package text.txt is not a Windows Installer package" err.txt

"$jorpack" pack --x86 text.txt --x64 b.msi -o forced.bin --force && "$jorpack" extract forced.bin --x86 -o t.txt
check "--force packs it anyway" cmp -s text.txt t.txt

"$jorpack" pack --x86 a.msi --x64 b.msi -o e3.bin --level 12 2> err.txt
check "bad level is not understood" test $? -eq 2
check "and says why" grep -q "^jorpack: --level takes a number from 0 to 9" err.txt

"$jorpack" frobnicate 2> err.txt
check "unknown command is not understood" test $? -eq 2
check "and named so" grep -q "unknown command" err.txt

head -c 300 p.bin > cut.bin
"$jorpack" list cut.bin > /dev/null 2> err.txt
check "list of a cut payload fails" test $? -eq 1
"$jorpack" extract cut.bin --x64 -o cut.msi 2> err.txt
check "extract of a cut payload fails and writes nothing" test $? -eq 1 -a ! -e cut.msi
check "saying it is cut short" grep -q "cannot extract from cut.bin: it is cut short" err.txt
check "no temporary files are left" test -z "$(ls | grep -i temp)"

# An interrupted pack leaves neither the output nor its temporary file behind. The signal
# goes out once the output's temporary file is there: earlier it would meet a process that
# has not started (a Windows one under Wine takes a while).
head -c 30000000 /dev/urandom > big.bin
"$jorpack" pack --x86 big.bin --x64 big.bin -o big.payload --force --level 9 --threads 1 2> progress.txt &
pid=$!
for _ in $(seq 1200); do ls | grep -q jorpack-temp && break; sleep 0.05; done
sleep 0.5
kill -INT $pid
wait $pid
check "interrupted pack exits 1" test $? -eq 1
check "interrupted pack leaves nothing" test ! -e big.payload -a -z "$(ls | grep -i temp)"

finish jorpack-command-line
