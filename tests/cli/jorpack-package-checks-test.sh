#!/usr/bin/env bash
# What bundle refuses and warns of in the packages it is given, and what list says of them:
# packages made by wixl from the sample's source, edited by msibuild (msitools) into an
# external cabinet, uncompressed files, every platform, another product; and by hand into
# a damaged header and a package without Summary Information.
#
#   jorpack-package-checks-test.sh JORPACK
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../test-lib.sh"
need_args 1 "JORPACK" "$@"
jorpack=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

need_tools "apt-get install wixl msitools python3 mingw-w64" wixl msibuild msiinfo python3 i686-w64-mingw32-gcc i686-w64-mingw32-windres

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$here/make-test-stub.sh" stub.exe > /dev/null

for flavour in x86 x64; do
    echo "Jor Sample, $flavour flavour." > readme_$flavour.txt
    wixl -a $flavour -D Flavour=$flavour -D ReadmeSource=readme_$flavour.txt -o $flavour.msi "$here/../../samples/JorSample.wxs"
done

# edited NAME FROM MSIBUILD-ARGS...: a copy of a package, changed by msibuild.
edited() { local name=$1 from=$2; shift 2; cp "$from" "$name" && msibuild "$name" "$@"; }
template() { edited "$1.msi" x86.msi -s "Installation Database" Jor "$2;1033"; }
template intel64 Intel64; template arm64 Arm64; template arm Arm
printf 'DiskId\tLastSequence\tDiskPrompt\tCabinet\tVolumeLabel\tSource\ni2\ti4\tL64\tS255\tS32\tS72\nMedia\tDiskId\n1\t1\t\tproduct.cab\t\t\n' > Media.idt
edited extcab.msi x86.msi -i Media.idt
msiinfo export x86.msi _SummaryInformation | sed 's/^15\t2\(\r\?\)$/15\t0\1/' > _SummaryInformation.idt   # Word Count: uncompressed
edited uncompressed.msi x86.msi -i _SummaryInformation.idt
edited otherproduct.msi x64.msi -q "UPDATE Property SET Value='{11111111-2222-3333-4444-555555555555}' WHERE Property='UpgradeCode'"
echo signature > signature.bin
edited signed.msi x64.msi -a $'\x05DigitalSignature' signature.bin
edit_package() { python3 "$here/make-hostile-packages.py" edit "$@"; }
edit_package sector-shift-0 x86.msi damaged.msi
edit_package no-summary x86.msi nosummary.msi
edit_package signature-name-unpacked signed.msi signed.msi

#==============================================================================
# x86 x64 options | status | what stderr holds, line by line ("" for nothing at all)
cases=(
    "x86 x64 ||0|"
    "x64 x64 ||1|--x86 package x64.msi is for the x64 platform, which no 32-bit Windows can install; use --force"
    "arm64 x64 ||1|--x86 package arm64.msi is for the Arm64 platform"
    "x86 intel64 ||1|--x64 package intel64.msi is for the Intel64 platform, which the 64-bit slot cannot carry"
    "x86 arm64 ||1|--x64 package arm64.msi is for the Arm64 platform, which the 64-bit slot"
    "x86 arm ||1|--x64 package arm.msi is for the Arm platform, which the 64-bit slot"
    "extcab x64 ||1|--x86 package extcab.msi names an external cabinet, product.cab, which msiexec would look for beside the package"
    "uncompressed x64 ||1|--x86 package uncompressed.msi has 1 uncompressed file(s) outside its cabinets (readme.txt)"
    "damaged x64 ||1|--x86 package damaged.msi is damaged: its sectors would be 2^0 bytes, neither 512 nor 4096, so it is no readable Windows Installer database"
    "x86 x86 ||0|warning: --x64 package x86.msi is for the Intel platform (32-bit)|warning: both packages have the ProductCode"
    "nosummary x64 ||0|warning: --x86 package nosummary.msi's platform cannot be read (it has no Summary Information)"
    "x86 otherproduct ||0|warning: the packages have different UpgradeCodes"
    "extcab x64 |--force|0|warning: --x86 package extcab.msi names an external cabinet, product.cab, .*; bundled all the same (--force)"
    "x64 intel64 |--force|0|warning: --x86 package x64.msi is for the x64 platform, .* (--force)|warning: --x64 package intel64.msi is for the Intel64 platform, .* (--force)"
)

# lines_are FILE PATTERN...: the file holds exactly one line per pattern, each "jorpack: " and the pattern.
lines_are() {
    local file=$1 i=1
    shift
    [ "$(wc -l < "$file")" -eq $# ] || return 1
    for pattern in "$@"; do
        sed -n "${i}p" "$file" | grep -q -- "^jorpack: $pattern" || return 1
        i=$((i + 1))
    done
}

for case in "${cases[@]}"; do
    IFS='|' read -r packages options status lines <<< "$case"
    read -r x86 x64 <<< "$packages"
    IFS='|' read -r -a expected <<< "$lines"
    rm -f out.exe
    # shellcheck disable=SC2086
    "$jorpack" bundle --stub stub.exe --x86 $x86.msi --x64 $x64.msi -o out.exe $options 2> err.txt
    code=$?
    check "$case: exit status $code" test $code -eq "$status"
    check "$case: stderr is $(head -c 300 err.txt)" lines_are err.txt "${expected[@]}"
    if [ "$status" = 0 ]; then
        check "$case: the launcher is written" test -s out.exe
    else
        check "$case: nothing is written" test -z "$(ls -A | grep -E '^out\.exe|temp|tmp')"
    fi
done

#==============================================================================
# What list says of each package.
"$jorpack" bundle --stub stub.exe --x86 extcab.msi --x64 signed.msi -o listed.exe --force 2> /dev/null
"$jorpack" list --json listed.exe > list.json
"$jorpack" list listed.exe > list.txt
check "list --json: platform, languages and schema" \
    test "$(json_field list.json packages.x86.platform) $(json_field list.json packages.x64.platform) $(json_field list.json packages.x64.languages) $(json_field list.json packages.x64.schema)" \
       = 'Intel x64 ["1033"] 200'
check "list --json: embedded and external cabinets" \
    test "$(json_field list.json packages.x64.embeddedCabinets) $(json_field list.json packages.x64.externalCabinets) $(json_field list.json packages.x86.externalCabinets)" \
       = '["sample.cab"] [] ["product.cab"]'
check "list --json: the signature" test "$(json_field list.json packages.x86.signed) $(json_field list.json packages.x64.signed)" = "false true"
check "list --json keeps its keys" test "$(json_field list.json packages.x64.ProductName)" = 'Jor Sample'
check "list shows the same" grep -qzE "Platform: +Intel.*External cabinets: +product.cab.*Platform: +x64.*Languages: +1033.*Signature: +present" list.txt

finish jorpack-package-checks
