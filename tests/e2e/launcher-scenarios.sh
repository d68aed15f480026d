# shellcheck shell=bash
# The scenarios of launcher-test.sh, one function each.

# The sample product really gets installed by the Windows Installer, with our arguments.
scenario_install() {

    run_launcher install "$launcher /qn /l*v \"C:\\a b\\log.txt\""

    check "exit code is the installer's (0)" test "$exit_code" = 0
    check "the arguments reached msiexec: its log exists" test -s "$drive/a b/log.txt"
    check "the $flavour package was installed" grep -q "$flavour flavour" "$drive/Program Files/JorSample/readme.txt"
    check "registry says $flavour" test "$(reg_value "HKLM\\Software\\JorSample" Flavour)" = "$flavour"
    [ "$arch" = win64 ] && check "nothing went into Program Files (x86)" test ! -e "$drive/Program Files (x86)/JorSample"
    check "no debug output on success but who may reach the workspace" only_workspace_line "$work/install.log"
    local machine=x86
    [ "$arch" = win64 ] && machine=x64
    grep '^native machine ' "$work/install.log"
    check "the debug line names the $machine machine and the $flavour package" \
        grep -qx "native machine $machine; package Jor5_$flavour.msi" "$work/install.log"
    check "no workspace left in the temp directory" no_workspace_left "$temp"
}

# Exactly what msiexec receives: the system's msiexec by full path (never a planted one),
# the quoted package path, and our arguments untouched; its exit code becomes ours.
scenario_arguments() {

    use_fake_msiexec
    export JOR_FAKE_MSIEXEC_EXIT=3010

    cp "$JOR_PLANTED_MSIEXEC" "$downloads/msiexec.exe"
    mkdir -p "$drive/cwd"
    cp "$JOR_PLANTED_MSIEXEC" "$drive/cwd/msiexec.exe"

    local args='  /qn   PROP="a  b"	/l*v "C:\x y\l.txt" '
    local started
    started=$(date +%s%3N)
    run_launcher arguments "$launcher$args" --cwd 'C:\cwd'

    local report="$drive/msiexec-report.txt"
    check "the installer ran once" test "$(wc -l < "$report" 2> /dev/null)" = 1
    check "never a planted msiexec" not grep -q "^planted" "$report" 2> /dev/null
    local line command package
    line=$(head -n 1 "$report" 2> /dev/null | sed 's/\r$//')
    command=${line#* * }
    package=${command#msiexec /i \"}
    package=${package%%\"*}
    check "msiexec /i, the package in quotation marks, then our arguments exactly" \
        test "$command" = "msiexec /i \"$package\"$args"
    check "the package is $flavour, in a fresh mif*.TMP workspace in the temp directory" \
        grep -qxE "C:\\\\users\\\\[^\\]+\\\\Temp\\\\mif[0-9A-Fa-f]{1,4}\\.(tmp|TMP)\\\\Jor5_$flavour\\.msi" <<< "$package"
    check "exit code is the installer's (3010)" test "$exit_code" = 3010
    check "no workspace left" no_workspace_left "$temp"

    if [ -s "$report" ]; then
        echo "time from start to installer launch: $(( $(awk '{ print $2 }' "$report") - 11644473600000 - started )) ms ($(jor_i386_mode))"
    fi
}

# A temporary directory whose name has a blank and a non-ASCII letter.
scenario_unicode_temp() {

    local unusual="$drive/Temp Jörg"
    mkdir -p "$unusual"

    set_temp "$unusual"

    # First with a stand-in installer, to see where the package was put.
    cp "$system32/msiexec.exe" "$work/msiexec.real"
    use_fake_msiexec
    run_launcher where "$launcher /qn"
    check "the package went into the unusual temp directory" grep -qiF "C:\Temp Jörg\mif" "$drive/msiexec-report.txt"
    cp "$work/msiexec.real" "$system32/msiexec.exe"
    unset WINEDLLOVERRIDES

    run_launcher unicode "$launcher /qn"

    check "exit code 0" test "$exit_code" = 0
    check "the $flavour package was installed" grep -q "$flavour flavour" "$drive/Program Files/JorSample/readme.txt"
    check "no workspace left in the unusual temp directory" no_workspace_left "$unusual"
    check "and none in the usual one" no_workspace_left "$temp"
    check "no debug output but who may reach the workspace" only_workspace_line "$work/unicode.log"
}

# A payload damaged after its header: nothing is installed, 1620, nothing left behind.
scenario_damaged() {

    use_fake_msiexec
    check "the payload was damaged" python3 "$here/../pe_tools.py" damage-resource "$downloads/JorSetup.exe" "$(product_constant JOR_PAYLOAD_RESOURCE_NAME)" flip

    run_launcher damaged "$launcher /qn"

    check "exit code 1620" test "$exit_code" = 1620
    check "no installer ran" test ! -e "$drive/msiexec-report.txt"
    check "the failure was logged" \
        grep -qE "^WriteOSAppropriateInstaller: (payload checksum mismatch|byteswritten=-?[0-9]+ but [0-9]+ expected|first chunk of data read was only [0-9]+ bytes!)$" "$work/damaged.log"
    check "no workspace left" no_workspace_left "$temp"
}

# No temporary directory to work in: 1632 and the launcher's message, at once.
scenario_no_workspace() {

    use_fake_msiexec
    set_temp "$drive/does not exist"

    run_launcher noworkspace "$launcher /qn"

    check "exit code 1632" test "$exit_code" = 1632
    check "no installer ran" test ! -e "$drive/msiexec-report.txt"
    # Windows forms the workspace's name without looking at the directory, Wine refuses it.
    check "the failure was logged" \
        grep -qE "^(GetTempFileName: error getting tempname, GetLastError=[0-9]+|error creating temp directory: .*mif[0-9A-Fa-f]{1,4}\.(tmp|TMP))$" "$work/noworkspace.log"
}

# A second launch while the first waits on its installer ends at once with 1618, the
# Windows Installer's own "another installation is in progress"; the first goes on
# undisturbed.
scenario_second_instance() {

    use_fake_msiexec
    export JOR_FAKE_MSIEXEC_HOLD="$(winpath "$drive/release")"
    export JOR_FAKE_MSIEXEC_EXIT=0
    local report="$drive/msiexec-report.txt"

    run_launcher first "$launcher /qn" &
    local first=$!

    local deadline=$((SECONDS + 120))
    while [ ! -s "$report" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    check "the first instance started its installer" test -s "$report"

    local started=$SECONDS
    run_launcher second "$launcher /qn"
    check "the second instance ended with 1618" test "$exit_code" = 1618
    check "at once: while the first still waits on its installer" kill -0 "$first" 2> /dev/null
    echo "second instance took $((SECONDS - started)) s ($(jor_i386_mode))"
    check "it ran no installer" test "$(wc -l < "$report")" = 1
    check "it made no workspace" test "$(find "$temp" -maxdepth 1 -iname "mif*" | wc -l)" = 1

    touch "$drive/release"
    wait "$first"
    check "the first instance finished with its installer's 0" test "$(cat "$work/first.code" 2> /dev/null)" = 0
    check "no workspace left" no_workspace_left "$temp"
}

# The window as a user sees it: its size, title and colours.
scenario_window() {

    use_fake_msiexec
    cp "$JOR_LARGE_LAUNCHER" "$downloads/JorSetup.exe"

    local window
    act_on_painted_window window click_cancel
    check "the window appeared and was painted" test -n "$window"

    if [ -n "$window" ]; then
        cp "$work/window.png" "$JOR_WORK_ROOT/window-$arch.png" 2> /dev/null
        check "its title was the default one" test "$title" = "$(product_constant JOR_DEFAULT_TITLE)"
        check "the client area is 480 by 160" test "$(identify -format "%wx%h" "$work/window.png")" = 480x160
        check "one even light grey around the children" test "$(pixel 5 5)/$(pixel 20 100)/$(pixel 470 150)" = EEEEEE/EEEEEE/EEEEEE
        check "the label has the same grey behind the message" test "$(pixel 52 17)" = EEEEEE
        check "the message is drawn dark" test "$(convert "$work/window.png" -crop 380x50+50+15 -format "%[fx:minima.intensity < 0.4 ? 1 : 0]" info:)" = 1
        check "the bar spans 25 to 455" test "$(pixel 26 80)" != EEEEEE -a "$(pixel 454 80)" != EEEEEE -a "$(pixel 22 80)" = EEEEEE
        check "the Cancel button is drawn at its place" test "$(pixel 417 132)" != EEEEEE -a "$(pixel 370 132)" = EEEEEE
    fi
}

# Cancel during a large package's extraction: 1602, nothing left, no installer run. Judged by
# that outcome alone: a cancel that lands after the package is complete stops no extraction
# and logs nothing.
scenario_cancel() {

    use_fake_msiexec
    cp "$JOR_LARGE_LAUNCHER" "$downloads/JorSetup.exe"

    local window
    act_on_painted_window cancel click_cancel

    check "the window appeared" test -n "$window"
    check "exit code 1602" test "$(cat "$work/cancel.code" 2> /dev/null)" = 1602
    check "no installer ran" test ! -e "$drive/msiexec-report.txt"
    check "nothing left in the temp directory" no_workspace_left "$temp"
}

# How long the large package takes from start to the installer's launch.
scenario_large_timing() {

    use_fake_msiexec
    cp "$JOR_LARGE_LAUNCHER" "$downloads/JorSetup.exe"

    local started
    started=$(date +%s%3N)
    run_launcher timing "$launcher /qn"

    check "the installer ran" test -s "$drive/msiexec-report.txt"
    check "exit code 0" test "$exit_code" = 0
    check "no workspace left" no_workspace_left "$temp"
    [ -s "$drive/msiexec-report.txt" ] &&
        echo "time from start to installer launch: $(( $(awk '{ print $2 }' "$drive/msiexec-report.txt") - 11644473600000 - started )) ms ($(jor_i386_mode))"
}

# DLLs left beside the launcher under the names of system DLLs that are not KnownDLLs are
# never loaded, with Windows' own search order in force for them: native first, which on
# Windows looks in the program's folder before System32. Wine prefers its built-in DLLs
# otherwise, which would hide the fault. The launcher starts from another folder, since
# Windows searches System32 before the current folder, which Wine with such an override
# does not, and msiexec inherits the launcher's current folder.
scenario_planted_dlls() {

    local dll names=() loaded
    IFS='|' read -ra planted <<< "$JOR_PLANTED_DLLS"
    for dll in "${planted[@]}"; do
        cp "$dll" "$downloads/"
        dll=$(basename "$dll")
        names+=("${dll%.dll}")
    done
    export WINEDLLOVERRIDES="$(IFS=,; echo "${names[*]}")=n,b"
    mkdir -p "$drive/cwd"

    run_launcher planted "$launcher /qn" --cwd 'C:\cwd'

    loaded=$(cd "$downloads" && grep -H . -- *.loaded 2> /dev/null)
    [ -n "$loaded" ] && echo "loaded: $loaded"
    check "${#planted[@]} DLLs were planted" test "$(ls "$downloads" | grep -ciE "\.(dll|drv)$")" = "${#planted[@]}"
    check "the launcher loaded none of them" not grep -qi "JorSetup\.exe" <<< "$loaded"
    check "nor did anything it started" test -z "$loaded"
    check "the install succeeded" test "$exit_code" = 0
    check "the $flavour package was installed" grep -q "$flavour flavour" "$drive/Program Files/JorSample/readme.txt"
    check "no workspace left" no_workspace_left "$temp"
}

# While the installer runs, nobody can change, replace or delete the verified package, and
# the workspace of an elevated launcher is open to SYSTEM and Administrators only, at high
# integrity. Every process that Wine 8 runs has a full, elevated token.
#
# Wine 8 keeps no security descriptors for files: it maps the one a program passes onto the
# Unix mode and reports a DACL made up from that mode, which always names the file's owner.
# So the descriptor is read back where Wine does hold it whole: in the wineserver's trace of
# the request that created the workspace.
scenario_locked_package() {

    use_fake_msiexec
    export JOR_FAKE_MSIEXEC_PROBE=1
    export JOR_FAKE_MSIEXEC_HOLD="$(winpath "$drive/release")"
    local report="$drive/msiexec-report.txt"
    jor_wait_wineserver
    wineserver -f -d1 2> "$work/server.trace" &

    run_launcher locked "$launcher /qn" &
    local run=$! deadline=$((SECONDS + 120)) mode probe user created
    while ! grep -q '^probe ' "$report" 2> /dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    mode=$(stat -c %a "$temp"/mif* 2> /dev/null)
    touch "$drive/release"
    wait "$run"
    jor_wait_wineserver

    probe=$(grep '^probe ' "$report" 2> /dev/null | tr -d '\r')
    user=$(grep -oE ' user=S-[0-9-]+' <<< "$probe")
    created=$(grep -aE 'create_file\(.* create=2, options=[0-9a-f]*[13579bdf], .*name=L"[^"]*\\\\mif[0-9A-Fa-f]+\.(tmp|TMP)"' "$work/server.trace" | head -n 1)
    echo "$probe; workspace mode $mode"
    check "the installer ran" test "$(cat "$work/locked.code" 2> /dev/null)" = 0 -a -n "$probe"
    check "opening the package for writing fails with a sharing violation" matches "$probe" '* write=32 *'
    check "and so does opening it for deletion" matches "$probe" '* delete=32 *'
    check "the installer can still read it" matches "$probe" '* read=8 *'
    check "the launcher knew it runs elevated" \
        grep -qx "workspace for SYSTEM and Administrators only: the launcher runs elevated" "$work/locked.log"
    check "the workspace was created with a protected DACL for SYSTEM and Administrators only" \
        matches "$created" '*control=00001014,*dacl={{type=ACCESS_ALLOWED,flags=3,mask=1f01ff,sid=S-1-5-18},{type=ACCESS_ALLOWED,flags=3,mask=1f01ff,sid=S-1-5-32-544}}*'
    check "which lacks the user's SID (${user# user=})" not matches "$created" "*${user# user=}*"
    check "whose SID was found" test -n "$user"
    check "at high integrity" matches "$created" '*sacl={{type=SYSTEM_MANDATORY_LABEL,flags=3,mask=1,sid=S-1-16-12288}}*'
    check "others have no access to the workspace" grep -qxE '[0-7][0-7]0' <<< "$mode"
    check "no workspace left" no_workspace_left "$temp"
}

# Another process of the same user tampers with the workspace as fast as it can, from before
# the launcher starts until it has ended: it tries to rename, replace and remove whatever mif*
# entry appears (a placeholder file as well as the workspace), and to replace, rename and
# delete the package in it. Every attempt is refused, the installer gets
# exactly the package that was packed, and nothing is left in the temp directory.
scenario_tampering() {

    use_fake_msiexec
    cp "$JOR_LARGE_LAUNCHER" "$downloads/JorSetup.exe"
    local stop="$drive/launcher-ended" swapper outcome deadline=$((SECONDS + 120))
    export JOR_FAKE_MSIEXEC_COPY="$(winpath "$drive/received.msi")" JOR_FAKE_MSIEXEC_DONE="$(winpath "$stop.installed")" \
           JOR_FAKE_MSIEXEC_HOLD="$(winpath "$stop.released")"
    echo "somebody else's package" > "$drive/theirs.msi"

    jor_wine 300 "$JOR_SWAPPER" "$(winpath "$temp")" "$(winpath "$drive/theirs.msi")" "$(winpath "$stop")" 240 \
        > "$work/swapper.out" 2> /dev/null &
    swapper=$!
    while [ ! -e "$stop.ready" ] && kill -0 "$swapper" 2> /dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.05; done

    run_launcher tampered "$launcher /qn"
    touch "$stop"
    wait "$swapper"
    outcome=$(tr -d '\r' < "$work/swapper.out")

    echo "swapper: $outcome"
    check "every attempt on the workspace and its package was refused" matches "$outcome" 'refused*'
    check "and their package is still theirs" test -e "$drive/theirs.msi"
    check "the installer ran, with its exit code 0" test "$exit_code" = 0
    check "it got exactly the $flavour package that was packed" cmp -s "$drive/received.msi" "$JOR_LARGE_PACKAGES/large_$flavour.msi"
    check "nothing left in the temp directory" no_workspace_left "$temp"
    check "nor anything stolen from it" test -z "$(find "$temp" -maxdepth 1 -iname "stolen*")"
}

# A temp directory on a disk that fills up during the extraction.
scenario_full_disk() {

    use_fake_msiexec
    cp "$JOR_LARGE_LAUNCHER" "$downloads/JorSetup.exe"
    local small="$drive/Small Disk"
    check "a 64 MB disk is mounted" jor_mount "$small" -t tmpfs -o size=64m tmpfs
    set_temp "$small"

    run_launcher fulldisk "$launcher /qn"

    check "exit code 1632" test "$exit_code" = 1632
    check "no installer ran" test ! -e "$drive/msiexec-report.txt"
    check "the failure was logged" grep -qx "WriteOSAppropriateInstaller: error writing to file!" "$work/fulldisk.log"
    check "nothing left on the disk" test -z "$(ls -A "$small")"
}

# A temp directory that cannot be written at all (root ignores file modes, a mount does not).
scenario_read_only_temp() {

    use_fake_msiexec
    local locked="$drive/Read Only"
    mkdir -p "$work/read-only"
    check "a read-only directory is mounted" \
        jor_mount "$locked" --bind "$work/read-only"
    check "and made read-only" mount -o remount,ro,bind "$locked"
    set_temp "$locked"
    local before
    before=$(ls -A "$locked" | wc -l)

    run_launcher readonly "$launcher /qn"

    check "exit code 1632" test "$exit_code" = 1632
    check "no installer ran" test ! -e "$drive/msiexec-report.txt"
    check "the failure was logged" \
        grep -qE "^(GetTempFileName: error getting tempname, GetLastError=[0-9]+|error creating temp directory: .*)$" "$work/readonly.log"
    check "nothing was added" test "$(ls -A "$locked" | wc -l)" = "$before"
}

# No msiexec in the system directory, and no built-in one for Wine to fall back on.
scenario_no_msiexec() {

    rm -f "$system32/msiexec.exe"
    export WINEDLLOVERRIDES="msiexec.exe=d"

    run_launcher nomsiexec "$launcher /qn"

    check "exit code 1603" test "$exit_code" = 1603
    check "the failure was logged with the launcher's command line" \
        grep -qxF "$(grep -oE "^CreateProcess returned error [0-9]+" "$work/nomsiexec.log") with command line $launcher /qn" "$work/nomsiexec.log"
    check "no workspace left" no_workspace_left "$temp"
}

# A payload resource that ends early: its size in the resource table cut in half.
scenario_truncated_payload() {

    use_fake_msiexec
    check "the resource was cut short" python3 "$here/../pe_tools.py" damage-resource "$downloads/JorSetup.exe" "$(product_constant JOR_PAYLOAD_RESOURCE_NAME)" cut

    run_launcher truncated "$launcher /qn"

    check "exit code 1620" test "$exit_code" = 1620
    check "no installer ran" test ! -e "$drive/msiexec-report.txt"
    check "the failure was logged" grep -qE "^WriteOSAppropriateInstaller: (payload checksum mismatch|byteswritten=[0-9]+ but [0-9]+ expected|payload index is damaged: .*)$" "$work/truncated.log"
    check "no workspace left" no_workspace_left "$temp"
}

# Cancel at random moments between the window's first appearance and the end of the
# extraction.
scenario_random_cancels() {

    use_fake_msiexec
    cp "$JOR_LARGE_LAUNCHER" "$downloads/JorSetup.exe"

    # How long the window stays on this machine, from its appearance to the installer's
    # start: the shortest of three runs, so that every cancel below falls inside it.
    local report="$drive/msiexec-report.txt" run window shown life took=0 i delay leftovers=0
    for i in 1 2 3; do
        rm -f "$report"
        run_launcher "measure$i" "$launcher" &
        run=$!
        window=$(wait_for_window)
        shown=$(date +%s%3N)
        wait "$run"
        life=$(( $(awk '{ print $2 }' "$report" 2> /dev/null || echo 0) - 11644473600000 - shown ))
        [ -n "$window" ] && { [ "$took" = 0 ] || [ "$life" -lt "$took" ]; } && took=$life
    done
    rm -f "$report"
    echo "the window stays for $took ms ($(jor_i386_mode))"
    check "the window's life could be measured" test "$took" -gt 0

    # A click can still come too late when this machine is slower than it was while measuring:
    # then the installer must have run, with its exit code as ours. Any other outcome is a fault.
    # The runs go on until 30 cancels have landed.
    local landed=0 late=0 wrong="" code
    for i in $(seq 1 60); do
        [ "$landed" -ge 30 ] && break
        delay=$(( RANDOM % (took * 6 / 10 + 1) ))
        rm -f "$report"
        run_launcher "cancel$i" "$launcher" &
        run=$!
        window=$(wait_for_window)
        if [ -n "$window" ]; then
            sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
            click_cancel "$window"
        fi
        wait "$run"
        code=$(cat "$work/cancel$i.code" 2> /dev/null || echo none)
        if [ "$code" = 1602 ] && [ ! -e "$report" ]; then
            landed=$((landed + 1))
        elif [ "$code" = 0 ] && [ -e "$report" ]; then
            late=$((late + 1))
        else
            wrong+="$code@${delay}ms$([ -e "$report" ] && echo +installer) "
        fi
        no_workspace_left "$temp" || leftovers=$((leftovers + 1))
    done

    echo "$landed cancels gave 1602; $late came after the installer's start ($(jor_i386_mode))"
    check "30 cancels landed, each with 1602 and no installer run" test "$landed" -ge 30
    check "no other outcome: ${wrong:-none}" test -z "$wrong"
    check "nothing was left behind by any run" test "$leftovers" = 0
}

# The session ends while the package is being extracted: the run cleans up while it answers
# the session's end, since the system may take the process down right after.
scenario_end_session() {

    use_fake_msiexec
    cp "$JOR_LARGE_LAUNCHER" "$downloads/JorSetup.exe"

    local window
    act_on_painted_window endsession end_session
    check "the window appeared and the session could be ended" test -n "$window"
    check "no installer ran" test ! -e "$drive/msiexec-report.txt"
    check "nothing left in the temp directory" no_workspace_left "$temp"
}

# Extraction on every core: the large launcher carries an index of many chunks, a Cancel in
# the middle of its parallel extraction stops every worker (the launcher exits with 1602 and
# leaves nothing), and an index that is damaged or cut short is a damaged payload.
scenario_parallel_extraction() {

    use_fake_msiexec
    cp "$JOR_LARGE_LAUNCHER" "$downloads/JorSetup.exe"
    local index
    index=$(product_constant JOR_INDEX_RESOURCE_NAME)
    check "the large launcher's index lists many chunks" \
        test "$(wrestool -x --raw --type=10 --name="$index" "$JOR_LARGE_LAUNCHER" | od -An -tu4 -j8 -N4 | tr -d " ")" -gt 8

    local window
    act_on_painted_window parallelcancel cancel_while_extracting
    check "cancelled in the middle: the window appeared" test -n "$window"
    check "cancelled in the middle: exit code 1602" test "$(cat "$work/parallelcancel.code" 2> /dev/null)" = 1602
    check "cancelled in the middle: nothing left" no_workspace_left "$temp"

    local how
    for how in flip cut; do
        cp "$JOR_LARGE_LAUNCHER" "$downloads/JorSetup.exe"
        check "index $how: the index was damaged" python3 "$here/../pe_tools.py" damage-resource "$downloads/JorSetup.exe" "$index" $how
        run_launcher "index$how" "$launcher /qn"
        check "index $how: exit code 1620" test "$exit_code" = 1620
        check "index $how: no installer ran" test ! -e "$drive/msiexec-report.txt"
        check "index $how: logged" grep -q "^WriteOSAppropriateInstaller: payload index is damaged: " "$work/index$how.log"
        check "index $how: nothing left" no_workspace_left "$temp"
    done
}

# The stub on its own is a launcher whose payload is missing: it says so and installs nothing.
scenario_stub_alone() {

    use_fake_msiexec
    cp "$JOR_STUB" "$downloads/JorSetup.exe"

    run_launcher stub "$launcher /qn"

    check "exit code 1620" test "$exit_code" = 1620
    check "no installer ran" test ! -e "$drive/msiexec-report.txt"
    check "the missing resource was logged" grep -qE "^FindResource returned NULL and GetLastError\(\) is [0-9]+$" "$work/stub.log"
    check "no workspace left" no_workspace_left "$temp"
}

# A launcher that a release engineer bundles with jorpack as the Debian package installs it
# (the stub in ../share/jorsetup beside jorpack's folder, so no --stub), from packages in
# folders whose names have blanks, names the product and installs like the one the build makes.
scenario_bundled_paths() {

    local root="$work/root" packages="$work/My Packages"
    mkdir -p "$root/usr/bin" "$root/usr/share/jorsetup" "$packages"
    cp "$JOR_JORPACK" "$root/usr/bin/jorpack"
    cp "$JOR_STUB" "$root/usr/share/jorsetup/JorSetupStub.exe"
    cp "$JOR_SAMPLE_X86" "$packages/Sample x86.msi"
    cp "$JOR_SAMPLE_X64" "$packages/Sample x64.msi"
    check "jorpack bundle, found on the PATH, made the launcher with the stub it ships with" \
        env PATH="$root/usr/bin:$PATH" jorpack bundle --x86 "$packages/Sample x86.msi" --x64 "$packages/Sample x64.msi" -o "$downloads/JorSetup.exe"
    "$root/usr/bin/jorpack" list "$downloads/JorSetup.exe" > "$work/list.txt"
    check "its version information names the product" \
        grep -qx "  ProductName:       Jor Sample" "$work/list.txt"
    check "and describes the launcher" grep -qx "  FileDescription:   Jor Sample Setup" "$work/list.txt"

    run_launcher bundled "$launcher /qn"

    check "exit code 0" test "$exit_code" = 0
    check "the $flavour package was installed" grep -q "$flavour flavour" "$drive/Program Files/JorSample/readme.txt"
    check "no workspace left" no_workspace_left "$temp"
}

# A launcher signed after bundling verifies, still reads as a launcher, and still installs.
scenario_signed() {

    check "a test certificate was made" \
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Jor Test Signing" -keyout "$work/key.pem" -out "$work/cert.pem" 2> /dev/null
    check "osslsigncode signed the launcher" \
        quiet osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Jor5 Setup" -h sha256 -in "$downloads/JorSetup.exe" -out "$work/signed.exe"
    check "and verifies it with that certificate" quiet osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe"
    check "jorpack still reads its payload" quiet "$JOR_JORPACK" list "$work/signed.exe"
    cp "$work/signed.exe" "$downloads/JorSetup.exe"

    run_launcher signed "$launcher /qn"

    check "exit code 0" test "$exit_code" = 0
    check "the $flavour package was installed" grep -q "$flavour flavour" "$drive/Program Files/JorSample/readme.txt"
    check "no workspace left" no_workspace_left "$temp"
}

#==============================================================================
set_temp() { # the user's TEMP and TMP, as a path under drive_c
    local path
    path=$(winpath "$1")
    { printf '\xff\xfe'; printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Environment]\r\n"TEMP"="%s"\r\n"TMP"="%s"\r\n' "${path//\\/\\\\}" "${path//\\/\\\\}" | iconv -f UTF-8 -t UTF-16LE; } > "$work/temp.reg"
    jor_wine 60 regedit /s "Z:${work//\//\\}\\temp.reg" > /dev/null 2>&1
    jor_wait_wineserver
}

# Prints the window's id as soon as X shows it. xdotool's own --sync looks only twice a
# second, which can miss a window that a fast machine shows for one second.
wait_for_window() {
    local w deadline=$((SECONDS + 120))
    while [ $SECONDS -lt $deadline ]; do
        w=$(xdotool search --onlyvisible --name "^${window_title:-$(product_constant JOR_DEFAULT_TITLE)}\$" 2> /dev/null | head -n 1)
        [ -n "$w" ] && { echo "$w"; return; }
        sleep 0.02
    done
}

# wait_for_paint WINDOW: $work/window.png is the client area, as soon as the window has drawn
# itself into it. X shows a new window before the application paints it (black here), and how
# long that takes depends on the machine, so the picture is taken again until the grey is
# there. Fails once the window is gone.
wait_for_paint() {
    local area deadline=$((SECONDS + 120))
    while [ $SECONDS -lt $deadline ]; do
        area=$(client_area "$1") || return 1
        eval "$area"
        import -window root -crop "480x160+$CX+$CY" +repage "$work/window.png" 2> /dev/null
        [ "$(pixel 5 5)" = EEEEEE ] && [ "$(pixel 470 150)" = EEEEEE ] && return 0
    done
    return 1
}

# The two lines that a successful run logs: which package suits the machine, and whom the
# workspace is open to.
only_workspace_line() {
    [ "$(grep -cvE '^(workspace for |native machine )' "$1")" = 0 ] &&
        [ "$(grep -c '^workspace for ' "$1")" = 1 ] && [ "$(grep -c '^native machine ' "$1")" = 1 ]
}

pixel() { convert "$work/window.png" -format "%[hex:p{$1,$2}]" info: 2> /dev/null | cut -c1-6; }

client_area() { # WINDOW; prints CX= CY=, the content's top left on the screen; fails once the window is gone
    local geometry WINDOW X Y WIDTH HEIGHT SCREEN
    geometry=$(xdotool getwindowgeometry --shell "$1" 2> /dev/null) || return 1
    eval "$geometry"
    local border=$(( (WIDTH - 480) / 2 ))
    echo "CX=$((X + border)) CY=$((Y + HEIGHT - 160 - border))"
}

click_cancel() { # WINDOW; fails if the window was already gone
    local area
    area=$(client_area "$1") || return 1
    eval "$area"
    xdotool mousemove $((CX + 380 + 37)) $((CY + 120 + 12)) click 1
}

# act_on_painted_window NAME ACTION...: runs the large launcher as NAME, waits for its window's
# first paint (leaving it in $work/window.png and the title in $title) and then runs ACTION,
# which is given the window's id. The window lives for well under a second on a fast machine,
# and the harness may be too slow for it: an attempt in which the installer started before
# ACTION reached the launcher counts as the harness's and is made again, up to three times.
# Sets $window, empty when ACTION never reached a painted window.
act_on_painted_window() {
    local name=$1 report="$drive/msiexec-report.txt" attempt run missed
    shift
    for attempt in 1 2 3; do
        rm -f "$report"
        run_launcher "$name" "$launcher" &
        run=$!
        window=$(wait_for_window)
        title=$( [ -n "$window" ] && xdotool getwindowname "$window" 2> /dev/null)
        missed=
        if [ -z "$window" ] || ! wait_for_paint "$window" || ! "$@" "$window"; then missed=1; fi
        wait "$run"
        [ -e "$report" ] || break
        echo "attempt $attempt: the installer started before the harness could act; again"
    done
    [ -n "$missed" ] && window=
}

end_session() { jor_wine 60 "$JOR_END_SESSION" "$(product_constant JOR_DEFAULT_TITLE)"; }

cancel_while_extracting() { sleep 0.2; click_cancel "$1"; }
