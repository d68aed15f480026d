#!/usr/bin/env bash
# Builds the release of one commit twice, from two clones in two differently named temporary
# folders, with the same SOURCE_DATE_EPOCH, and compares the results byte for byte: the four
# release files and the three programs in them. Prints one line per file and, for a file that
# differs, where; exits 1 if anything differs. Each build also checks its SHA256SUMS.
#
#   packaging/check-reproducible.sh [COMMIT]     (default: HEAD; uncommitted changes are not built)
#
# SOURCE_DATE_EPOCH defaults to the commit's time. The folders are removed unless something
# failed or JOR_KEEP=1. Takes two release builds: some 6 to 8 minutes on two cores.

set -euo pipefail

source_dir="$(git -C "$(dirname "${BASH_SOURCE[0]}")" rev-parse --show-toplevel)"
commit="$(git -C "$source_dir" rev-parse --verify "${1:-HEAD}^{commit}")"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct "$commit")}"

work="$(mktemp -d "${TMPDIR:-/tmp}/jor-reproducible.XXXXXX")"
keep="${JOR_KEEP:-0}"
trap '[[ $keep = 1 ]] && echo "kept: $work" || rm -rf "$work"' EXIT

# Paths of different lengths, so that a build path anywhere in the output shows.
sides=("$work/a" "$work/second-build")

# The second build runs under another umask, which must not show in the release either.
umasks=(022 002)

for i in 0 1; do
    side=${sides[$i]}
    git clone --quiet --shared --no-checkout "$source_dir" "$side"
    git -C "$side" checkout --quiet --detach "$commit"

    echo "release build in $side (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
    start=$SECONDS
    if ! (cd "$side" && umask "${umasks[$i]}" && cmake --workflow --preset release) >"$side.log" 2>&1; then
        tail -n 30 "$side.log"
        echo "FAIL: the release build in $side failed (log: $side.log)"
        keep=1
        exit 1
    fi
    echo "  took $((SECONDS - start)) s; $(grep -o 'JorSetupStub.exe: .*' "$side.log" | tail -n 1)"
    (cd "$side/build/release/dist" && sha256sum --quiet -c SHA256SUMS) ||
        { echo "FAIL: SHA256SUMS does not match in $side"; keep=1; exit 1; }
done

# listing FILE: one line per archive member with its size and hash, for telling which differ.
listing()
{
    python3 - "$1" <<'PY'
import hashlib, sys, tarfile, zipfile
name = sys.argv[1]
if name.endswith(".zip"):
    with zipfile.ZipFile(name) as z:
        for i in z.infolist():
            print(i.filename, i.date_time, oct(i.external_attr >> 16), hashlib.sha256(z.read(i)).hexdigest()[:16])
elif name.endswith(".tar.gz"):
    with tarfile.open(name) as t:
        for i in t:
            data = t.extractfile(i).read() if i.isfile() else b""
            print(i.name, i.mtime, oct(i.mode), i.uname, hashlib.sha256(data).hexdigest()[:16])
PY
}

a="${sides[0]}/build/release"
b="${sides[1]}/build/release"
differ=0

for file in $(cd "$a/dist" && ls) windows/app/JorSetupStub.exe windows/jorpack/jorpack.exe jorpack/jorpack; do
    [[ "$file" = */* ]] || file="dist/$file"

    if cmp -s "$a/$file" "$b/$file"; then
        printf '%-50s identical  %10d bytes  %s\n' "$file" "$(stat -c %s "$a/$file")" "$(sha256sum <"$a/$file" | cut -c1-16)"
        continue
    fi

    differ=1
    printf '%-50s DIFFERS    %10s / %s bytes, %s bytes differ\n' "$file" "$(stat -c %s "$a/$file")" \
        "$(stat -c %s "$b/$file")" "$(cmp -l "$a/$file" "$b/$file" 2>/dev/null | wc -l)"

    case "$file" in
        *.zip|*.tar.gz) diff <(listing "$a/$file") <(listing "$b/$file") | sed 's/^/    /' || true ;;
        *.deb) diff <(dpkg-deb -c "$a/$file") <(dpkg-deb -c "$b/$file") | sed 's/^/    /' || true ;;
        *) cmp -l "$a/$file" "$b/$file" 2>/dev/null | head -n 5 | sed 's/^/    at byte /' || true ;;
    esac
done

if [[ $differ = 0 ]]; then
    sed 's/^/    /' "$a/dist/SHA256SUMS"
    echo "PASS: both builds of $commit are byte for byte the same"
else
    echo "FAIL: the builds differ"
    keep=1
fi
exit $differ
