#!/usr/bin/env bash
# jorpack bundle on real launcher stubs that the MinGW cross compiler builds here, read back
# by binutils, icoutils, osslsigncode and our own list and extract; and parallel payloads
# read by other inflaters.
#
#   jorpack-bundle-test.sh JORPACK
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../test-lib.sh"
need_args 1 "JORPACK" "$@"
jorpack=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

need_tools "apt-get install mingw-w64 icoutils osslsigncode openssl python3 pigz" \
    i686-w64-mingw32-gcc i686-w64-mingw32-windres i686-w64-mingw32-objdump wrestool osslsigncode openssl python3 pigz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

#==============================================================================
# Stubs like ours: .reloc after .rsrc (as the linker makes them), .rsrc last, no resources.
"$here/make-test-stub.sh" stub.exe
"$here/make-test-stub.sh" norelocs.exe -Wl,--disable-reloc-section
"$here/make-test-stub.sh" nores.exe --no-resources

pe_tools() { python3 "$here/../pe_tools.py" "$@"; }
payload_tools() { python3 "$here/../payload_tools.py" "$@"; }
payload=$(product_constant JOR_PAYLOAD_RESOURCE_NAME)
index=$(product_constant JOR_INDEX_RESOURCE_NAME)
cp stub.exe keepreloc.exe && pe_tools edit keepreloc.exe keep-reloc
cp stub.exe amd64.exe && pe_tools edit amd64.exe amd64

msi a.msi 50000; msi b.msi 70001

#==============================================================================
# The bundled launcher, as other tools see it.
resources_of() { wrestool -l "$1" | sed 's/ \[.*//' | sort; }
stub_resources_kept() { # stub launcher: the same resources, the same bytes but the version information, plus the payload and its index
    [ "$(resources_of "$2" | grep -v "$payload\|$index")" = "$(resources_of "$1")" ] || return 1
    resources_of "$2" | grep -qx "\-\-type=10 --name='$payload' --language=2057" || return 1
    resources_of "$2" | grep -qx "\-\-type=10 --name='$index' --language=2057" || return 1
    local r which
    while read -r r; do
        [[ "$r" == --type=16\ * ]] && continue
        read -ra which <<< "${r//\'/}"     # the stub's names hold no spaces
        wrestool -x --raw "${which[@]}" "$1" > from-stub.bin && wrestool -x --raw "${which[@]}" "$2" > from-launcher.bin
        [ -s from-stub.bin ] && cmp -s from-stub.bin from-launcher.bin || return 1
    done < <(resources_of "$1")
}
gives_back() { # launcher x86 x64: list checks out, extract gives both packages back
    "$jorpack" list "$1" > list.txt && grep -q "complete, checksum matches" list.txt &&
    "$jorpack" extract "$1" --x86 -o x86.out && cmp -s x86.out "$2" &&
    "$jorpack" extract "$1" --x64 -o x64.out && cmp -s x64.out "$3"
}
payload_is_exact() { # launcher: the resources are the payload and index that pack writes, and nothing more
    "$jorpack" pack --x86 a.msi --x64 b.msi -o same.bin --threads 2 &&
    wrestool -x --raw --type=10 --name="$payload" "$1" > resource.bin && cmp -s resource.bin same.bin &&
    wrestool -x --raw --type=10 --name="$index" "$1" > index.bin && cmp -s index.bin same.bin.index &&
    payload_tools chunks-stand-alone same.bin same.bin.index
}
section_order() { i686-w64-mingw32-objdump -h "$1" | awk '/^ +[0-9]+ \./ { printf "%s ", $2 }'; }

for stub in stub norelocs keepreloc; do
    check_prefix="$stub: "
    "$jorpack" bundle --force --stub $stub.exe --x86 a.msi --x64 b.msi -o $stub-setup.exe --threads 2 2> err.txt
    check "forced, bundle succeeds, saying only that the made-up packages have no tables" \
        test $? -eq 0 -a "$(grep -cvE "^jorpack: warning: .*(; the launcher keeps the stub's name and version|; bundled all the same \(--force\))" err.txt)" = 0
    check "objdump finds the resource directory" grep -q "Entry 2 .* Resource Directory \[.rsrc\]" <(i686-w64-mingw32-objdump -p $stub-setup.exe)
    check "wrestool finds every resource, byte for byte" stub_resources_kept $stub.exe $stub-setup.exe
    check "the image checksum is right" pe_tools checksum-ok $stub-setup.exe
    check "list and extract give the packages back" gives_back $stub-setup.exe a.msi b.msi
    check "the resource holds exactly the payload" payload_is_exact $stub-setup.exe
done
check_prefix=""
check "relocations move behind the grown resources" test "$(section_order stub-setup.exe | grep -o '.rsrc .reloc $')" = ".rsrc .reloc "
check "resources that cannot grow in place get a section at the end" test "$(section_order keepreloc-setup.exe | grep -o '.rsrc .reloc .rsrc $')" = ".rsrc .reloc .rsrc "

# A launcher as the stub: its payload is replaced, not joined by a second one.
"$jorpack" bundle --force --stub stub-setup.exe --x86 b.msi --x64 a.msi -o again.exe 2> err.txt
check "bundling a launcher replaces its payload" gives_back again.exe b.msi a.msi
check "and says so" grep -q "carried an $payload already; the new payload replaces it" err.txt
check "one payload resource remains" test "$(wrestool -l again.exe | grep -c "$payload")" -eq 1

#==============================================================================
# The launcher's identity: list --json gives what the packages are and what the launcher says.
"$jorpack" list --json stub-setup.exe > list.json
check "list --json gives both packages' sizes and SHA-256" \
    test "$(json_field list.json packages.x86.size) $(json_field list.json packages.x86.sha256) $(json_field list.json packages.x64.size) $(json_field list.json packages.x64.sha256)" \
       = "$(stat -c %s a.msi) $(sha256sum < a.msi | cut -c1-64) $(stat -c %s b.msi) $(sha256sum < b.msi | cut -c1-64)"
check "and the launcher's file name" test "$(json_field list.json launcher.OriginalFilename)" = stub-setup.exe

"$jorpack" bundle --force --stub stub.exe --x86 a.msi --x64 b.msi -o branded.exe --product-name "Jörð Büro" --product-version 2.5.1 \
    --company "Acme Ltd" --icon "$here/../../resources/jorsetup.ico" --title "Büro Setup" --message "Bitte warten" 2> err.txt
"$jorpack" list --json branded.exe > branded.json
check "flags name the product" test "$(json_field branded.json launcher.ProductName)/$(json_field branded.json launcher.FileDescription)/$(json_field branded.json launcher.CompanyName)/$(json_field branded.json launcher.FileVersion)" \
    = "Jörð Büro/Jörð Büro Setup/Acme Ltd/2.5.1"
wrestool -x --type=14 branded.exe > group.ico
check "the icon is the one given, image for image" test "$(pe_tools ico-images group.ico)" = "$(pe_tools ico-images "$here/../../resources/jorsetup.ico")"
head -c 100 "$here/../../resources/jorsetup.ico" > bad.ico

#==============================================================================
# Signatures: made after bundling; a signed stub loses its signature.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=Jor Test" \
        -addext "extendedKeyUsage=codeSigning" 2> /dev/null
osslsigncode sign -certs cert.pem -key key.pem -in stub-setup.exe -out signed.exe > /dev/null
check "a signed launcher verifies" osslsigncode verify -CAfile cert.pem signed.exe > /dev/null
check "a signed launcher still lists and extracts" gives_back signed.exe a.msi b.msi

mkdir -p again
"$jorpack" bundle --force --stub signed.exe --x86 a.msi --x64 b.msi -o again/stub-setup.exe --threads 2 2> err.txt
check "bundling a signed stub warns" grep -q "^jorpack: warning: stub signed.exe .*signature dropped; sign the bundled launcher" err.txt
check "and drops the certificate table" grep -q "Entry 4 00000000 00000000 Security Directory" <(i686-w64-mingw32-objdump -p again/stub-setup.exe)
check "which leaves the file as unsigned bundling makes it" cmp -s again/stub-setup.exe stub-setup.exe
osslsigncode sign -certs cert.pem -key key.pem -in again/stub-setup.exe -out resigned.exe > /dev/null
check "the new launcher signs and verifies" osslsigncode verify -CAfile cert.pem resigned.exe > /dev/null

# pefile, which we did not write, must read every launcher made above as Windows will.
check "pefile walks every bundled launcher's headers, sections, resources and checksum" \
    pe_tools walk stub-setup.exe norelocs-setup.exe keepreloc-setup.exe again.exe branded.exe again/stub-setup.exe

#==============================================================================
# Parallel packing: one zlib stream that every inflater reads.
head -c 3000000 /dev/urandom > big86.msi
{ head -c 1000000 big86.msi; head -c 999999 /dev/urandom; tail -c 1000001 big86.msi; } > big64.msi
inflates_to() { # payload reference: python's zlib and pigz both give the reference's bytes
    payload_tools inflate "$1" | cmp -s - "$2" &&
    pigz -dz < "$1" | cmp -s - "$2"
}
"$jorpack" pack --x86 big86.msi --x64 big64.msi -o t1.bin --threads 1 --force 2> /dev/null
payload_tools inflate t1.bin > layout.bin
for threads in 1 2 4; do
    "$jorpack" pack --x86 big86.msi --x64 big64.msi -o t$threads.bin --threads $threads --force 2> /dev/null
    check "$threads threads: python and pigz inflate it" inflates_to t$threads.bin layout.bin
    check "$threads threads: extract gives the packages back" gives_back t$threads.bin big86.msi big64.msi
    check "$threads threads: zlib's header for level 6" test "$(head -c 2 t$threads.bin | od -An -tx1 | tr -d ' ')" = "789c"
done

#==============================================================================
# Errors: one line on stderr, status 1, nothing under the output's name.
fails_cleanly() { # output message command...
    local output=$1 message=$2
    shift 2
    "$@" > /dev/null 2> err.txt
    local status=$?
    [ $status -eq 1 ] && [ "$(wc -l < err.txt)" -eq 1 ] && grep -qF -- "$message" err.txt &&
    [ ! -e "$output" ] && [ -z "$(ls | grep -i _temp)" ] || { echo "status $status: $(cat err.txt)"; return 1; }
}
not_understood() { # message command...: status 2, the message, then the usage
    local message=$1
    shift
    "$@" > /dev/null 2> err.txt
    [ $? -eq 2 ] && [ "$(head -1 err.txt | tr -d '\r')" = "jorpack: $message" ] && grep -q "^Usage: jorpack" err.txt
}
bundle_with() { "$jorpack" bundle --force --x86 a.msi --x64 b.msi -o out.exe "$@"; }
echo "text, not a program" > text.exe
head -c 3000 stub.exe > cut.exe

check "a stub that is no program" fails_cleanly out.exe "stub text.exe is not a Windows program (no MZ header)" bundle_with --stub text.exe
check "a cut stub" fails_cleanly out.exe "stub cut.exe is damaged: " bundle_with --stub cut.exe
check "a 64-bit stub" fails_cleanly out.exe "stub amd64.exe is a 64-bit program, not a 32-bit launcher stub" bundle_with --stub amd64.exe
check "a program without resources" fails_cleanly out.exe "stub nores.exe has no resources, so it is not a launcher stub" bundle_with --stub nores.exe
check "a missing stub" fails_cleanly out.exe "cannot read stub gone.exe: " bundle_with --stub gone.exe
check "no stub named, and none beside jorpack" fails_cleanly out.exe "no --stub given, and no launcher stub at " bundle_with
check "a bad icon is refused in one line" fails_cleanly out.exe "icon bad.ico " bundle_with --stub stub.exe --icon bad.ico
check "a missing package" fails_cleanly out.exe "cannot read --x64 package gone.msi: " \
      "$jorpack" bundle --force --stub stub.exe --x86 a.msi --x64 gone.msi -o out.exe
check "an output that cannot be written" fails_cleanly nodir/out.exe "cannot write nodir/out.exe: " \
      "$jorpack" bundle --force --stub stub.exe --x86 a.msi --x64 b.msi -o nodir/out.exe
check "a bad thread count" not_understood "--threads takes a number from 1 to 64, not 0" \
      "$jorpack" pack --x86 a.msi --x64 b.msi -o out.bin --threads 0
check "listing a program without a payload" fails_cleanly none "stub.exe is a Windows program without an $payload resource" \
      "$jorpack" list stub.exe

# An interrupted bundle leaves neither the launcher nor a temporary file behind.
head -c 30000000 /dev/urandom > huge.msi
"$jorpack" bundle --stub stub.exe --x86 huge.msi --x64 huge.msi -o big.exe --force --level 9 --threads 1 2> progress.txt &
pid=$!
for _ in $(seq 1200); do ls | grep -q jorpack-temp && break; sleep 0.05; done
sleep 0.5
kill -INT $pid
wait $pid
check "an interrupted bundle exits 1" test $? -eq 1
check "and leaves nothing" test ! -e big.exe -a -z "$(ls | grep -i _temp)"

finish jorpack-bundle
