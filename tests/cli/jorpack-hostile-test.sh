#!/usr/bin/env bash
# Hostile and damaged inputs through every command: hand-made stubs that would exhaust or
# fool the packer, outputs that are inputs, non-regular files, damaged payloads, stray
# options, failing writes and signals. Each case must end in time, without a signal, with
# exit status 1 (2 for a usage error) and one error line, or, for a valid input, with a
# launcher that list reads back; inputs stay as they were and nothing is left behind.
#
#   jorpack-hostile-test.sh JORPACK
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../test-lib.sh"
need_args 1 "JORPACK" "$@"
jorpack=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
make_inputs() { python3 "$here/make-hostile-inputs.py" "$@"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir in out

# Natively the memory bombs meet a limit and slowness a tight deadline; under Wine (where
# jorpack is a wrapper script) neither could be told apart from Wine's own needs, and
# AddressSanitizer (JOR_SANITIZED) needs more address space than any limit would leave.
if [ "$(head -c 4 "$jorpack")" = $'\x7fELF' ]; then native=1 limit=10; else native=0 limit=90; fi
memory_limit=$([ $native = 1 ] && [ -z "${JOR_SANITIZED:-}" ] && echo 1000000)

msi in/a.msi 200000; msi in/b.msi 300000
cp "$here/../../resources/jorsetup.ico" in/icon.ico
make_inputs stubs in
"$jorpack" pack --x86 in/a.msi --x64 in/b.msi -o in/payload.bin
"$jorpack" bundle --stub in/plain.exe --x86 in/a.msi --x64 in/b.msi -o in/launcher.exe --force
make_inputs payloads in/payload.bin in
make_inputs icons in
mv in/big.bin .
msi in/five-mb.msi 5000000
ln in/a.msi in/hardlink.msi
ln -s a.msi in/symlink.msi
mkfifo in/fifo
mkdir in/dir
fresh_out() { rm -rf out/* && mkdir -p out/dir out/deep/d && ln -s deep/d out/link; }
fresh_out
export HOME=$work/home && mkdir "$HOME"

inputs() { find in -type f -exec md5sum {} + | sort; }
before_in=$(inputs)
tar -cf pristine.tar in     # to go on after a case that destroyed an input
packages=(--x86 in/a.msi --x64 in/b.msi --force)   # made-up packages, which bundle refuses unforced
file_limit=""

# expect OUTCOME COMMAND...: OUTCOME is fail (status 1; fail:TEXT also wants TEXT in the
# line), usage (status 2, then the usage; usage:TEXT also wants TEXT) or ok (status 0, no
# progress line in the log, and an output, the argument after -o, that list reads back;
# ok+relocations also wants no relocation into its resources).
expect() {
    local outcome=$1 output="" prev="" arg status lines why="" before_out before_home
    shift
    for arg in "$@"; do [ "$prev" = -o ] && output=$arg; prev=$arg; done
    before_out=$(ls -A out) before_home=$(ls -A "$HOME")
    (
        [ -n "$memory_limit" ] && ulimit -v "$memory_limit"
        [ -n "$file_limit" ] && { ulimit -f "$file_limit"; trap '' XFSZ; }
        exec timeout -k 2 $limit "$jorpack" "$@"
    ) > /dev/null 2> err.txt < /dev/null
    status=$?
    lines=$(grep -c "^jorpack: " err.txt)
    case $outcome in
        fail*)  [ $status -eq 1 ] && [ "$(wc -l < err.txt)" -eq 1 ] && [ "$lines" -eq 1 ] || why="status $status, $lines lines"
                [ -z "$why" ] && [ "$outcome" != fail ] && ! grep -qF -- "${outcome#fail:}" err.txt && why="no '${outcome#fail:}'";;
        usage*) [ $status -eq 2 ] && [ "$lines" -eq 1 ] && head -1 err.txt | grep -q "^jorpack: " &&
                    grep -q "^Usage:" err.txt || why="status $status, not a usage error"
                [ -z "$why" ] && [ "$outcome" != usage ] && ! grep -qF -- "${outcome#usage:}" err.txt && why="no '${outcome#usage:}'";;
        ok*)    [ $status -eq 0 ] && "$jorpack" list "$output" > /dev/null 2>&1 || why="status $status, or list fails"
                [ -z "$why" ] && grep -q ': [0-9]*%' err.txt && why="a progress line in a log"
                [ -z "$why" ] && [ "$outcome" = ok+relocations ] && ! make_inputs relocations-clear "$output" 2>> err.txt &&
                    why="relocations patch the resources"
                rm -f "$output" "$output.index" 2> /dev/null;;
    esac
    [ -z "$why" ] && [ "$(inputs)" != "$before_in" ] && why="an input changed"
    [ "$(inputs)" != "$before_in" ] && rm -rf in && tar -xf pristine.tar
    [ -z "$why" ] && [ "$(ls -A out)" != "$before_out" ] && why="left in out/: $(ls -A out | tr '\n' ' ')"
    [ -z "$why" ] && ls -A in | grep -q temp && why="left a temporary file in in/"
    [ -z "$why" ] && [ "$(ls -A "$HOME")" != "$before_home" ] && why="wrote to \$HOME"
    check "$outcome: $*${why:+ ($why: $(head -c 300 err.txt))}" test -z "$why"
    fresh_out
}

# Stubs built to exhaust, overflow or fool the resource layout and the section table.
for stub in in/*.exe; do
    case $(basename "$stub" .exe) in
        plain|shared-data-1m|sections-96-rsrc-last) outcome=ok;;
        relocated-resources) outcome=ok+relocations;;
        launcher) continue;;
        *) outcome=fail;;
    esac
    expect $outcome bundle --stub "$stub" "${packages[@]}" -o out/setup.exe
    expect fail list "$stub"
    expect fail extract "$stub" --x64 -o out/x.msi
done
expect ok bundle --stub in/launcher.exe "${packages[@]}" -o out/again.exe

# An output that is an input, by its own name, a hard link or a symbolic link; a directory
# or a FIFO where the output should go.
expect fail pack "${packages[@]}" -o in/a.msi
expect fail pack "${packages[@]}" -o in/hardlink.msi
expect fail pack "${packages[@]}" -o in/symlink.msi
expect fail bundle --stub in/plain.exe "${packages[@]}" -o in/plain.exe
expect fail bundle --stub in/plain.exe --x86 in/a.msi --x64 in/symlink.msi -o in/hardlink.msi --force
expect fail bundle --stub in/plain.exe "${packages[@]}" --icon in/icon.ico -o in/icon.ico
expect fail extract in/launcher.exe --x86 -o in/launcher.exe
expect fail pack "${packages[@]}" -o out/dir
expect fail pack "${packages[@]}" -o in/fifo
expect fail extract in/payload.bin --x86 -o out/dir

# Inputs that are no regular files.
for special in in/fifo in/dir /dev/zero; do
    expect fail pack --x86 "$special" --x64 in/b.msi -o out/p.bin --force
    expect fail bundle --stub "$special" "${packages[@]}" -o out/setup.exe
    expect fail list "$special"
    expect fail extract "$special" --x86 -o out/x.msi
done

# Payloads that are not what they claim; errors that must say what went wrong where.
for payload in in/junk.bin in/endless.bin in/flipped.bin; do
    expect fail list "$payload"
    expect fail extract "$payload" --x64 -o out/x.msi
done
expect fail:nodir extract in/payload.bin --x86 -o out/nodir/x.msi
expect "fail:stub in/dir" bundle --stub in/dir "${packages[@]}" -o out/setup.exe

# A full disk, as a file size limit makes one (natively: under Wine it would hit Wine's own files).
if [ $native = 1 ]; then
    file_limit=100
    expect "fail:File too large" pack "${packages[@]}" -o out/p.bin
    expect "fail:File too large" bundle --stub in/plain.exe "${packages[@]}" -o out/setup.exe
    expect "fail:File too large" extract in/payload.bin --x64 -o out/x.msi
    file_limit=""
fi

# Stray words and unknown options.
expect usage pack "${packages[@]}" -o out/p.bin --levle 9
expect usage list in/payload.bin in/launcher.exe
expect usage extract in/payload.bin --x86 -o out/x.msi stray
expect usage bundle --stub in/plain.exe "${packages[@]}" -o out/setup.exe --bogus
expect usage frobnicate

# Text that is not what it claims: each option names itself, and nothing is written mangled.
# (Natively: Wine hands a Windows program such bytes as U+FFFD, which is text.)
bad_text=(--title $'A\x80B' --title $'Setup\xc0\x80Hidden' --title $'X\xed\xa0\x80Y'
          --message $'\xed\xb0\x80\xed\xb0\x80' --product-name $'\xff\xfe' --company $'\xe2\x82')
for ((i = 0; native && i < ${#bad_text[@]}; i += 2)); do
    expect "usage:${bad_text[i]} is not valid text" bundle --stub in/plain.exe "${packages[@]}" "${bad_text[i]}" "${bad_text[i + 1]}" -o out/t.exe
done
if [ $native = 1 ]; then
    expect "usage:-o is not valid text" bundle --stub in/plain.exe "${packages[@]}" -o $'out/\xff.exe'
    expect "usage:file name is not valid text" list $'in/payload\xc0\xae.bin'
fi
expect ok bundle --stub in/plain.exe "${packages[@]}" --title $'Caf\xc3\xa9 \xf0\x9f\x98\x80' -o out/t.exe
long=$(printf 'x%.0s' {1..5000})     # Windows takes command lines of at most 32767 characters
expect "usage:--product-name takes at most" bundle --stub in/plain.exe "${packages[@]}" --product-name "$long" -o out/t.exe
expect "usage:--message takes at most" bundle --stub in/plain.exe "${packages[@]}" --message "$long" -o out/t.exe

# Packages from other makers: text in other code pages, control characters and a NUL in
# a name, names of millions of characters, and pools of millions of strings that must cost
# no more than a small multiple of their size.
mkdir pk
python3 "$here/make-hostile-packages.py" pk
one=(--stub in/plain.exe --force)
same() { echo --x86 "pk/$1.msi" --x64 "pk/$1.msi"; }
listed() { "$jorpack" list --json "$1" > listed.json 2> /dev/null && json_field listed.json "$2"; }
"$jorpack" bundle "${one[@]}" $(same control-characters) -o cc.exe 2> /dev/null
"$jorpack" list cc.exe | sed 's/\r$//' > listed.txt     # (Windows ends its lines with CR LF)
check "the listing prints no control character from a package" not grep -q $'[\x01-\x09\x0b-\x1f\x7f]' listed.txt
check "nor a line a package's name forged" test "$(grep -c '^stream:' listed.txt)" = 1
for shape in shift-jis:'ジョー セットアップ' cyrillic:'Джор'; do
    "$jorpack" bundle "${one[@]}" $(same "${shape%%:*}") -o cp.exe 2> err.txt
    check "${shape%%:*}: the launcher's ProductName is the package's, without a word" \
          test "$(listed cp.exe launcher.ProductName)" = "${shape#*:}" -a "$(grep -vcE "no Summary Information|written anew" err.txt)" = 0
done
expect "fail:--x86 package pk/unknown-code-page.msi uses code page 4242" bundle --stub in/plain.exe $(same unknown-code-page) -o out/t.exe
"$jorpack" bundle "${one[@]}" $(same unknown-code-page) -o cp.exe 2> err.txt
check "forced, a code page that cannot be converted keeps the stub's name, saying so once" \
      test "$(listed cp.exe launcher.ProductName)" = "$(listed in/launcher.exe launcher.ProductName)" -a "$(grep -c "keeps the stub's" err.txt)" = 1
"$jorpack" pack $(same nul-in-name) -o cut.bin      # (NUL.* is a device on Windows)
check "a NUL in a name is not where the name ends" test "$(listed cut.bin packages.x86.ProductName)" = $'Jor\uFFFDHidden'
"$jorpack" bundle "${one[@]}" $(same name-70k) -o long.exe 2> err.txt
check "a name too long for the version information blames the package and its slot" \
      grep -q "^jorpack: warning: --x64 package pk/name-70k.msi has a ProductName of 70000 characters" err.txt
# The memory limit here is four times the package and 80 MB for the program itself, which
# a reader that costs several times the tables' size exceeds. (Not under AddressSanitizer,
# which makes these minutes of work.)
for big in name-1.6m empty-pool-64m names-2m; do
    [ -n "${JOR_SANITIZED:-}" ] && [ $big != name-1.6m ] && continue
    bound=$([ -n "$memory_limit" ] && echo $(($(stat -c %s "pk/$big.msi") / 256 + 80000)))
    "$jorpack" pack $(same $big) -o "$big.bin" && rm "pk/$big.msi"
    ( [ -n "$bound" ] && ulimit -v "$bound"; exec timeout -k 2 $limit "$jorpack" list --json "$big.bin" ) > listed.json 2> err.txt
    check "$big: list --json reads it in bounded time and memory ($(head -c 200 err.txt))" quiet json_field listed.json packages.x64.ProductName
    rm "$big.bin"
done
rm -rf pk cut.bin cc.exe cp.exe long.exe listed.*

# Icons that would make a huge launcher, or are no icon at all.
truncate -s 6G huge.ico
expect "fail:at most 4 MiB" bundle --stub in/plain.exe "${packages[@]}" --icon huge.ico -o out/t.exe
rm huge.ico
for icon in in/one-image-1000-times.ico in/bitmap-claims-more.ico in/png-2g-pixels.ico in/png-cut-off.ico; do
    expect "fail:icon $icon is damaged" bundle --stub in/plain.exe "${packages[@]}" --icon "$icon" -o out/t.exe
done

# Names reach the system as given: no "~", ".." after a link where the link leads, no file
# for a directory's name, and any name the system takes.
cp in/payload.bin "$HOME/payload.bin"
expect fail list '~/payload.bin'
rm "$HOME/payload.bin"
expect "fail:cannot write ~/x.msi" extract in/payload.bin --x86 -o '~/x.msi'
expect "fail:cannot write ~root/x.msi" extract in/payload.bin --x86 -o '~root/x.msi'
# Windows itself takes ".." before it follows a link: that holds natively only.
[ $native = 1 ] && expect ok pack "${packages[@]}" -o out/link/../dd.bin
expect "fail:slash" extract in/payload.bin --x86 -o out/slash.msi/
expect ok pack "${packages[@]}" -o "out/$(printf 'n%.0s' {1..255})"

# A long command in a log: no progress line.
expect ok pack --x86 in/five-mb.msi --x64 in/a.msi -o out/p.bin --force

# A temporary file swapped for a link while extract writes: the command fails, the link's
# target is untouched, and nothing takes the output's name. (Not under Wine, which renames
# an open file by the name it was opened with, not through the handle as Windows does.)
swapped() {
    local temporary="" status
    echo victim > victim.txt
    "$jorpack" extract big.bin --x86 -o out/x.msi > /dev/null 2> err.txt &
    for _ in $(seq 400); do temporary=$(ls -A out | grep jorpack-temp) && break; sleep 0.05; done
    rm -f "out/$temporary" && ln -s "$work/victim.txt" "out/$temporary"
    wait $!
    status=$?
    check "a swapped temporary file fails extract (status $status: $(head -c 200 err.txt)), writing nothing through it" \
          test $status -eq 1 -a "$(cat victim.txt)" = victim -a ! -e out/x.msi
    fresh_out
}
[ $native = 1 ] && swapped
before_out=$(ls -A out)

#==============================================================================
# Signals end every command at once, leaving nothing.
printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1' > big.msi && truncate -s 400M big.msi

# stopped SIGNAL COMMAND...: the command, signalled once it shows progress, ends with status 1
# (or, under Wine, killed by SIGTERM), leaving nothing in out/. It is judged by that outcome;
# the time it took is printed, and only a hang (ten seconds) fails it.
stopped() {
    local signal=$1 started ended status running
    shift
    "$jorpack" "$@" > /dev/null 2> err.txt &
    # No progress line to wait for (stderr is a file): the output's temporary file says that
    # the command is under way; list has none, and is slow enough.
    if [ "$1" = list ]; then
        sleep $((native ? 1 : 3))
    else
        for _ in $(seq 1200); do ls -A out | grep -q jorpack-temp && break; sleep 0.05; done
        sleep 0.2
    fi
    started=$(date +%s%N)
    kill -"$signal" $! 2> /dev/null && running=yes || running=no
    wait $!
    status=$? ended=$(date +%s%N)
    [ $native = 0 ] && [ $status -eq 143 ] && status=1
    sleep $((native ? 0 : 1))   # for the wineserver to close what a killed program had open
    check "$signal stops $1 at once, leaving nothing (running: $running, status $status, $(((ended - started) / 1000000)) ms)" \
          test $running = yes -a $status -eq 1 -a $((ended - started)) -lt 10000000000 \
               -a "$(ls -A out)" = "$before_out"
    fresh_out
}
for signal in INT TERM; do
    stopped $signal pack --x86 big.msi --x64 big.msi -o out/p.bin --level 9 --threads 1
    stopped $signal bundle --stub in/plain.exe --x86 big.msi --x64 big.msi -o out/setup.exe --level 9 --threads 1 --force
    stopped $signal list big.bin
    stopped $signal extract big.bin --x86 -o out/x.msi
done

# A file cut short while it is read gives an error or was read in time; never a signal.
"$jorpack" bundle --stub in/plain.exe --x86 big.msi --x64 in/a.msi -o cut.exe --level 1 --threads 1 --force 2> /dev/null
"$jorpack" list cut.exe > /dev/null 2> err.txt &
sleep 0.2
truncate -s 100000 cut.exe
wait $!
status=$?
check "a launcher cut short while list reads it: status $status, no signal" test $status -le 1 -a "$(wc -l < err.txt)" -le 1

finish jorpack-hostile
