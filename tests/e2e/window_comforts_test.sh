#!/bin/bash
# The window's comforts, which leave the key rule alone: the first size fits the screen, a
# --scale beyond the screen is limited with a notice, the window says it is never smaller
# than 320 x 240, carries the icon and the class of the desktop entry, and a double click
# switches to the full screen and back without ending the wait; a key still ends it.
# Usage: window_comforts_test.sh PATH-TO-VORNIK
source "$(dirname "$0")/lib.sh"
VORNIK=$1
require_tools import xprop
# Three quarters of 2560 x 1600 is 1920 x 1200: scale 5, a window of 1600 x 1200.
E2E_SCREEN=2560x1600 start_xvfb
export SDL_AUDIODRIVER=dummy

geometry_of() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: //p'; }
position_of() { xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([0-9,]*\).*/\1/p'; }
wait_for_geometry() {  # wait_for_geometry WINDOW WxH
    local i
    for ((i = 0; i < 100; i++)); do
        [[ "$(geometry_of "$1")" == "$2" ]] && return 0
        sleep 0.05
    done
    return 1
}
double_click() { xdotool mousemove --window "$1" 40 40 click --repeat 2 --delay 60 1; }

start_program "$E2E_TMP/fit"
window=$(wait_for_window) || {
    fail "the window appears"
    finish
}
check "the first window fits three quarters of 2560 x 1600: 1600 x 1200 (got $(geometry_of "$window"))" \
    test "$(geometry_of "$window")" = "1600x1200"
check "the picture is drawn" wait_for_pixel "$window" 1599 1199 555555
hints=$(xprop -id "$window" WM_NORMAL_HINTS WM_CLASS _NET_WM_ICON 2>/dev/null | head -n 20)
check "the window is at least 320 x 240" grep -q 'minimum size: 320 by 240' <<<"$hints"
check "the window's class is the desktop entry's (vornik)" \
    grep -q 'WM_CLASS(STRING) = "vornik", "vornik"' <<<"$hints"
check "the window has the 64 x 64 icon" grep -q 'Icon (64 x 64)' <<<"$hints"
check "nothing on standard error" test ! -s "$E2E_TMP/fit.err"

# A single click does nothing; a double click covers the screen, with the picture at 4:3:
# 2133 x 1600 from x 213, its last column the ground's, then the border.
place=$(position_of "$window")
xdotool mousemove --window "$window" 40 40 click 1
sleep 0.3
check "a single click changes nothing" test "$(geometry_of "$window")" = "1600x1200"
double_click "$window"
check "a double click goes full screen (got $(geometry_of "$window"))" \
    wait_for_geometry "$window" 2560x1600
check "the full-screen picture reaches column 2345" wait_for_pixel "$window" 2345 1599 555555
check "the border begins at column 2346" wait_for_pixel "$window" 2346 1599 000000
double_click "$window"
check "another double click goes back to the window (got $(geometry_of "$window"))" \
    wait_for_geometry "$window" 1600x1200
check "back at its place ($place, got $(position_of "$window"))" test "$(position_of "$window")" = "$place"
check "clicks never end the wait" kill -0 "$PROGRAM_PID"
# A real key press: with --window xdotool sends the release to a window that has gone with
# the press and dies of the error, and the key would stay down for the next run.
xdotool windowfocus --sync "$window" key space
wait_for_exit "$PROGRAM_PID" 5
check "a key still ends it with status 0 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 0

# --scale 16 is 5120 x 3840: limited to scale 6 (1920 x 1440), with a notice.
start_program "$E2E_TMP/big" --scale 16
window=$(wait_for_window) || fail "the --scale 16 window appears"
check "--scale 16 is limited to 1920 x 1440 (got $(geometry_of "$window"))" \
    test "$(geometry_of "$window")" = "1920x1440"
check "the limited window's picture is drawn" wait_for_pixel "$window" 1919 1439 555555
check "a notice says so" grep -q '^vornik: a window of 5120 x 3840 (--scale 16) does not fit the screen.s 2560 x 1600: opening it at scale 6, 1920 x 1440$' "$E2E_TMP/big.err"
xdotool windowfocus --sync "$window" key space
wait_for_exit "$PROGRAM_PID" 5
check "status 0 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 0

finish
