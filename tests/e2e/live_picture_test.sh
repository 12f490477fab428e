#!/bin/bash
# The window shows the canvas as it is while a tune plays: a box drawn just before a
# foreground tune is in the window at once, not only at the next key wait, and it is drawn
# again when the window is mapped anew (an Expose) in the middle of the tune; and while a
# script draws without end, the window follows it.
# Usage: live_picture_test.sh PATH-TO-VORNIK
source "$(dirname "$0")/lib.sh"
VORNIK=$1
start_xvfb
export SDL_AUDIODRIVER=dummy

# Succeeds once the window's pixel (X, Y) shows colour HEX, within about a second. A
# screenshot of a window that has gone waits for ever: each is bounded.
shows_within_a_second() {  # shows_within_a_second WINDOW X Y HEX
    local i got
    for ((i = 0; i < 20; i++)); do
        got=$(timeout 1 import -window "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- 2>/dev/null |
            grep -o '#[0-9A-F]\{6\}' | head -n 1)
        [[ "$got" == "#$4" ]] && return 0
        sleep 0.05
    done
    return 1
}

# A red box over the canvas's centre, then four seconds of tune.
printf '%s\n' 'SetMode 7' 'SetFirstPoint 100 60' 'SetSecondPoint 219 139' 'DrawLine 4 -1 2' \
    'PlayMelody "MF T120 L1 CC"' >"$E2E_TMP/box.vks"
started=${EPOCHREALTIME/./}
start_program "$E2E_TMP/box" --exit-at-end --script "$E2E_TMP/box.vks"
require_window "the window appears"
# The window is 960 x 720 on this screen; its centre shows canvas pixel (160, 100).
check "the box is shown while the tune plays" shows_within_a_second "$WINDOW" 480 360 AA0000
shown_ms=$(((${EPOCHREALTIME/./} - started) / 1000))
check "... within a second of the start, far before the tune's end ($shown_ms ms)" \
    test "$shown_ms" -lt 1500
check "... and the tune still plays" kill -0 "$PROGRAM_PID"
# Mapped anew the window has lost its pixels (no backing store without a compositor): the
# Expose that follows must be answered during the tune too.
xdotool windowunmap --sync "$WINDOW"
xdotool windowmap --sync "$WINDOW"
check "after an Expose during the tune the box is drawn again" \
    shows_within_a_second "$WINDOW" 480 360 AA0000
check "... while the tune still plays" kill -0 "$PROGRAM_PID"
wait_for_exit "$PROGRAM_PID" 10
check "the run ends with status 0 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 0

# While a script only draws (a turtle that runs for hours, the box drawn first), the window
# follows it at the display's refresh rate: there is no wait for it to be shown at.
{
    printf '%s\n' 'SetMode 7' 'SetFirstPoint 100 60' 'SetSecondPoint 219 139' 'DrawLine 4 -1 2'
    echo 'Assign A0 "bm0,0r0"'
    for ((i = 1; i <= 40; i++)); do
        echo "Assign A$i \"X\" + ref(A$((i - 1))) + \"X\" + ref(A$((i - 1)))"
    done
    echo 'RunTurtle "X" + ref(A40)'
} >"$E2E_TMP/drawing.vks"
start_program "$E2E_TMP/drawing" --script "$E2E_TMP/drawing.vks"
require_window "the window appears (an endless turtle)"
check "the box is shown while the turtle runs" shows_within_a_second "$WINDOW" 480 360 AA0000
check "... and it still runs" kill -0 "$PROGRAM_PID"
kill -TERM "$PROGRAM_PID"
wait_for_exit "$PROGRAM_PID" 2
check "SIGTERM ends it: status 143 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 143
finish
