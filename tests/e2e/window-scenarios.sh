# shellcheck shell=bash
# The scenarios of launcher-test.sh that look at the window or use its keyboard, one function
# each, on top of the helpers at the end of launcher-scenarios.sh.
#
# A launcher's window lives only while its package is extracted, so what needs the window for
# as long as it takes (the bar at a given value, the keys that must leave it open, the layout
# at another DPI, the accessibility tree) runs on the same window shown by
# progress_dialog_check, which stays until it is ended. Pictures go to $JOR_WORK_ROOT.

# Esc and Enter on the launcher's window cancel as Cancel does: the window has the keyboard,
# with Cancel focused, from the start. Alt+F4 does nothing and Space presses Cancel.
scenario_window_keys() {

    use_fake_msiexec
    cp "$JOR_LARGE_LAUNCHER" "$downloads/JorSetup.exe"

    local key window
    for key in Escape Return; do
        act_on_painted_window "key$key" press "$key"
        check "$key: the window appeared" test -n "$window"
        check "$key: exit code 1602" test "$(cat "$work/key$key.code" 2> /dev/null)" = 1602
        check "$key: no installer ran" test ! -e "$drive/msiexec-report.txt"
        check "$key: nothing left in the temp directory" no_workspace_left "$temp"
    done

    show_dialog 57
    press alt+F4 "$dialog" && press Escape "$dialog" && handled 1
    check "Alt+F4 did nothing: Esc, pressed after it, was the only Cancel" test "$(said cancel)" = 1
    press space "$dialog" && handled 2
    check "Space pressed Cancel" test "$(said cancel)" = 2
    end_dialog
}

# The bar at a failed run's -1, at 0 and at 57, where the children are.
scenario_window_bar() {

    local value
    for value in -1 0 57; do
        show_dialog "$value"
        # The window opens at 0 and takes the value at its next ticks; the bar slides to 57.
        case $value in
            -1) capture_until '[ -z "$(text_box 220 66 40 28)" ]' ;;
            57) capture_until '[ "$(pixel 268 80)" = 7690AA ]' ;;
            *)  capture_until ;;
        esac
        cp "$work/window.png" "$JOR_WORK_ROOT/bar$value-$arch.png" 2> /dev/null
        check "$value: the client area is 480 by 160" grep -q "^shown 480x160" "$work/dialog.out"
        check "$value: and so is what the screen shows inside the frame" fills_frame
        check_layout "$value"
        end_dialog
    done
}

# At 144 DPI the window is 720 by 240 with everything at 1.5 times its place, and so is the
# launcher's own window.
scenario_window_high_dpi() {

    jor_wine 60 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f > /dev/null 2>&1
    jor_wait_wineserver

    scale=150
    show_dialog 57
    check "the client area is 720 by 240" grep -q "^shown 720x240" "$work/dialog.out"
    capture_until '[ "$(pixel "$(sc 268)" "$(sc 80)")" = 7690AA ]'
    cp "$work/framed.png" "$JOR_WORK_ROOT/high-dpi-$arch.png" 2> /dev/null
    check "and so is what the screen shows inside the frame" fills_frame
    check_layout 57
    local size
    size=$(window_size "$dialog")
    end_dialog

    use_fake_msiexec
    cp "$JOR_LARGE_LAUNCHER" "$downloads/JorSetup.exe"
    local attempt run window launcher_size=
    for attempt in 1 2 3; do
        run_launcher dpi "$launcher" &
        run=$!
        window=$(wait_for_window)
        launcher_size=$(window_size "$window")
        [ -n "$launcher_size" ] && press Escape "$window"
        wait "$run"
        [ -n "$launcher_size" ] && break
    done
    check "the launcher's window is as large ($launcher_size)" test -n "$size" -a "$launcher_size" = "$size"
}

# What screen readers get: the window by its title, the message, the bar's percentage and a
# focused Cancel button, and nothing else.
scenario_window_accessibility() {

    jor_wine 120 "$JOR_DIALOG_CHECK" accessibility 2> /dev/null | tr -d '\r' > "$work/tree.txt"
    cat "$work/tree.txt"
    check "the tree is the window, its message, its bar at 57% and Cancel with the focus" \
        diff -u - "$work/tree.txt" <<< "window|$(product_constant JOR_DEFAULT_TITLE)||
label|$(product_constant JOR_DEFAULT_MESSAGE)|$(product_constant JOR_DEFAULT_MESSAGE)|
progressBar|Progress|57|
button|Cancel||focused"
}

# A launcher whose string table gives a non-ASCII title and a message too long for one line of
# the usual font: the title bar shows that title, and the message is wrapped, smaller, inside
# the label.
scenario_window_branded() {

    use_fake_msiexec
    cp "$JOR_BRANDED_LAUNCHER" "$downloads/JorSetup.exe"

    window_title=$JOR_BRANDED_TITLE   # what wait_for_window looks for, instead of the default title
    local window
    act_on_painted_window branded press Escape
    check "the window appeared" test -n "$window"

    if [ -n "$window" ]; then
        cp "$work/window.png" "$JOR_WORK_ROOT/branded-$arch.png" 2> /dev/null
        check "its title was $JOR_BRANDED_TITLE" test "$title" = "$JOR_BRANDED_TITLE"
        check "the message takes three lines or more" test "$(text_lines 50 15 380 50)" -ge 3
        local left top right bottom
        read -r left top right bottom <<< "$(text_box 50 15 380 50)"
        check "and stays clear of the label's edges (text from $left,$top to $right,$bottom)" \
            test -n "$left" -a "${left:-0}" -gt 51 -a "${top:-0}" -gt 15 -a "${right:-0}" -lt 428 -a "${bottom:-0}" -lt 64
    fi
    check "Esc cancelled it: 1602, nothing left" \
        test "$(cat "$work/branded.code" 2> /dev/null)" = 1602
    check "and nothing left" no_workspace_left "$temp"
}

#==============================================================================
# press KEY WINDOW: the key, typed on the window. Xvfb has no window manager to give the
# keyboard to the window that Windows made active, so the test does that part.
press() { xdotool windowfocus "$2" 2> /dev/null && xdotool key "$1"; }

# show_dialog PERCENT: progress_dialog_check shows the window at that value; $dialog is its
# window once it is up, $dialog_run the process.
show_dialog() {
    local deadline=$((SECONDS + 120))
    rm -f "$work/dialog.out"
    jor_wine 300 "$JOR_DIALOG_CHECK" show "$1" > "$work/dialog.out" 2> /dev/null &
    dialog_run=$!
    while [ "$(said shown)" != 1 ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    dialog=$(wait_for_window)
}

end_dialog() {
    jor_wine 60 taskkill /f /im "$(basename "$JOR_DIALOG_CHECK")" > /dev/null 2>&1
    wait "$dialog_run"
}

said() { grep -c "^$1" "$work/dialog.out" 2> /dev/null; } # LINE: how often the dialog said it

handled() { # N: types F5, which nothing uses, and waits until the dialog has reported it N times
    local deadline=$((SECONDS + 60))
    press F5 "$dialog" || return 1
    while [ "$(said "unused F5")" != "$1" ]; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

window_size() { xdotool getwindowgeometry --shell "$1" 2> /dev/null | grep -E '^(WIDTH|HEIGHT)=' | tr '\n' ' '; }

# The window's own places are given at 96 DPI; sc turns one into a pixel of the picture at
# $scale percent.
scale=100
sc() { echo $(($1 * scale / 100)); }
near() { # A B [C D...]: each pair within 3 of each other
    while [ $# -ge 2 ]; do
        (( $1 - $2 <= 3 && $2 - $1 <= 3 )) || return 1
        shift 2
    done
}

# capture_until [CONDITION]: $work/window.png is the dialog's client area at $scale percent of
# 480 by 160, and $work/framed.png the same with one pixel of the frame around it, taken again
# until the window has painted itself and CONDITION holds, or a minute has passed.
capture_until() {
    local width height deadline=$((SECONDS + 60)) geometry WINDOW X Y WIDTH HEIGHT SCREEN border
    width=$(sc 480) height=$(sc 160)
    while [ $SECONDS -lt $deadline ]; do
        geometry=$(xdotool getwindowgeometry --shell "$dialog" 2> /dev/null) || return 1
        eval "$geometry"
        border=$(( (WIDTH - width) / 2 ))
        import -window root -crop "$((width + 2))x$((height + 2))+$((X + border - 1))+$((Y + HEIGHT - height - border - 1))" \
            +repage "$work/framed.png" 2> /dev/null
        convert "$work/framed.png" -crop "${width}x${height}+1+1" +repage "$work/window.png"
        [ "$(pixel 5 5)" = EEEEEE ] && [ "$(pixel $((width - 10)) $((height - 10)))" = EEEEEE ] && eval "${1:-true}" && return 0
    done
    return 1
}

fills_frame() { # the client area's edges in framed.png are the window's grey, the frame's are not
    local width height
    width=$(sc 480) height=$(sc 160)
    [ "$(framed_pixel 1 $((height / 2)))" = EEEEEE ] && [ "$(framed_pixel "$width" $((height / 2)))" = EEEEEE ] &&
        [ "$(framed_pixel $((width / 2)) "$height")" = EEEEEE ] && [ "$(framed_pixel 0 $((height / 2)))" != EEEEEE ] &&
        [ "$(framed_pixel $((width + 1)) $((height / 2)))" != EEEEEE ] &&
        [ "$(framed_pixel $((width / 2)) $((height + 1)))" != EEEEEE ]
}

framed_pixel() { convert "$work/framed.png" -format "%[hex:p{$1,$2}]" info: 2> /dev/null | cut -c1-6; }

# check_layout VALUE: the children in window.png are at their places, and the bar shows VALUE.
# The probes lie a few pixels inside or outside each edge of the bar (25,65 430x30) and of
# Cancel (380,120 75x25).
check_layout() {
    local value=$1 probe x y where wrong=""
    for probe in 27,80,in 22,80,out 453,80,in 458,80,out 240,67,in 240,62,out 240,93,in 240,98,out \
                 382,132,in 377,132,out 453,132,in 458,132,out 417,122,in 417,117,out 417,143,in 417,148,out; do
        IFS=, read -r x y where <<< "$probe"
        if [ "$(pixel "$(sc "$x")" "$(sc "$y")")" = EEEEEE ]; then
            [ "$where" = in ] && wrong+="$x,$y "
        else
            [ "$where" = out ] && wrong+="$x,$y "
        fi
    done
    check "$value: the bar and Cancel at their places at $scale%${wrong:+ (wrong at $wrong)}" test -z "$wrong"

    # The label (50,15 380x50) starts its text 7 pixels in and centres it on 40.
    local left top right bottom
    read -r left top right bottom <<< "$(text_box 50 15 380 50)"
    check "$value: the message was found" test -n "$left"
    check "$value: the message at its place at $scale% (text from $left,$top to $right,$bottom)" \
        near "${left:-0}" "$(sc 57)" "$(((${top:-0} + ${bottom:-0}) / 2))" "$(sc 40)"

    local fill=7690AA empty=FFFFFF
    case $value in
        -1) check "-1: the bar is empty, one colour from end to end" \
                test "$(convert "$work/window.png" -crop "$(sc 400)x$(sc 20)+$(sc 40)+$(sc 70)" +repage -unique-colors -format "%w" info:)" = 1 ;;
        0)  check "0: no fill, and 0% in the middle" \
                test "$(pixel "$(sc 100)" "$(sc 80)")" = "$empty" -a -n "$(text_box 220 66 40 28)" ;;
        57) check "57: filled to 57%" \
                test "$(pixel "$(sc 100)" "$(sc 80)")/$(pixel "$(sc 268)" "$(sc 80)")/$(pixel "$(sc 274)" "$(sc 80)")" = "$fill/$fill/$empty" ;;
    esac
}

# dark X Y WIDTH HEIGHT [OPTIONS]: that part of window.png, white where it is dark and black
# elsewhere, through convert's further OPTIONS.
dark() {
    convert "$work/window.png" -crop "$(sc "$3")x$(sc "$4")+$(sc "$1")+$(sc "$2")" +repage \
        -colorspace gray -threshold 50% -negate "${@:5}"
}

text_box() { # X Y WIDTH HEIGHT: "left top right bottom" of the dark pixels there, in the picture; empty when none
    dark "$@" -format '%@' info: 2> /dev/null |
        awk -v x="$(sc "$1")" -v y="$(sc "$2")" -F '[x+]' '$1 > 0 { print x + $3, y + $4, x + $3 + $1 - 1, y + $4 + $2 - 1 }'
}

text_lines() { # X Y WIDTH HEIGHT: how many bands of rows with dark pixels that part has
    dark "$@" -scale "1x$(sc "$4")!" -threshold 0 txt: 2> /dev/null |
        awk 'NR > 1 { d = $NF != "gray(0)" && $NF != "black"; if (d && ! was) n++; was = d } END { print n + 0 }'
}

# msiexec's no-UI levels hide the launcher's window as well: from the start of a /qn run to
# its end no window of that title exists, shown or hidden, while the large package is
# extracted. The same launcher without /qn shows its window.
scenario_silent_window() {

    use_fake_msiexec
    cp "$JOR_LARGE_LAUNCHER" "$downloads/JorSetup.exe"

    local run looks=0 seen= title
    title=$(product_constant JOR_DEFAULT_TITLE)
    run_launcher silent "$launcher /qn" &
    run=$!
    while kill -0 "$run" 2> /dev/null; do
        [ -n "$(xdotool search --name "^$title\$" 2> /dev/null)" ] && seen=1
        looks=$((looks + 1))
        sleep 0.02
    done
    wait "$run"
    echo "looked for the window $looks times during the /qn run"
    check "/qn: no window at any of $looks looks" test -z "$seen"
    check "/qn: the installer ran" test -s "$drive/msiexec-report.txt"
    check "/qn: its 0 is the exit code" test "$(cat "$work/silent.code")" = 0
    check "/qn: nothing left in the temp directory" no_workspace_left "$temp"

    rm -f "$drive/msiexec-report.txt"
    run_launcher shown "$launcher /norestart" &
    run=$!
    seen=$(wait_for_window)
    wait "$run"
    check "without /qn the window is shown" test -n "$seen"
    check "and the installer ran" test -s "$drive/msiexec-report.txt"
    check "with its 0" test "$(cat "$work/shown.code")" = 0
}
