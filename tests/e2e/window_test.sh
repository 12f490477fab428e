#!/bin/bash
# The program in a real window: title and size, the picture at 4:3 in its colours (also
# letterboxed after a resize), and a key ends it with status 0 within a second.
# Usage: window_test.sh PATH-TO-VORNIK
source "$(dirname "$0")/lib.sh"
VORNIK=$1
require_tools import convert
start_xvfb

start_program "$E2E_TMP/run"
require_window "the window titled VORNIK appears"

geometry=$(xdotool getwindowgeometry "$WINDOW" | sed -n 's/.*Geometry: //p')
check "the window opens at 960 x 720 (got $geometry)" test "$geometry" = "960x720"

# The ground reaches the last display row once the scene is drawn.
check "the ground is drawn" wait_for_pixel "$WINDOW" 959 719 555555
shot="$E2E_TMP/shot.png"
import -window "$WINDOW" "$shot"

histogram=$(convert "$shot" -format %c histogram:info:)
count_of() {  # pixels of colour HEX in the screenshot
    echo "$histogram" | grep -i "#$1 " | awk '{print $1}' | tr -d ':' | head -n 1
}
# 960 x 720 shows each canvas column as 3 display columns and each canvas row as 3.6 rows:
# ground rows 180..199 take display rows 648..719 (72 rows), the horizon row 179 rows
# 644..647 (4), row 178 rows 641..643 (3); x 1..319 are display columns 3..959 (957).
check "ground 555555: 72 rows x 957 columns" test "$(count_of 555555)" = "$((72 * 957))"
check "horizon AAAAAA: 4 rows x 957 columns" test "$(count_of AAAAAA)" = "$((4 * 957))"
check "horizon FFFFFF: 3 rows x 957 columns" test "$(count_of FFFFFF)" = "$((3 * 957))"

pixel() {  # pixel IMAGE X Y -> hex colour
    convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n 1
}
check "row 640 is sky" test "$(pixel "$shot" 480 640)" = "#000000"
check "row 641 is the white horizon" test "$(pixel "$shot" 480 641)" = "#FFFFFF"
check "row 644 is the grey horizon" test "$(pixel "$shot" 480 644)" = "#AAAAAA"
check "row 647 is the grey horizon" test "$(pixel "$shot" 480 647)" = "#AAAAAA"
check "row 648 is ground" test "$(pixel "$shot" 480 648)" = "#555555"
check "canvas column 0 stays black" test "$(pixel "$shot" 2 700)" = "#000000"
check "canvas column 1 is ground" test "$(pixel "$shot" 3 700)" = "#555555"

# Wider window: the 960 x 720 picture centred, black border bars of 120 columns. (At the
# screen's left edge, so that the screenshot is not cut at the screen's right edge.)
xdotool windowmove --sync "$WINDOW" 0 0
xdotool windowsize --sync "$WINDOW" 1200 720
check "the resized picture is drawn" wait_for_pixel "$WINDOW" 1079 719 555555
wide="$E2E_TMP/wide.png"
import -window "$WINDOW" "$wide"
check "resized window is 1200 wide" test "$(identify -format %w "$wide")" = "1200"
check "left border bar" test "$(pixel "$wide" 119 700)" = "#000000"
check "canvas column 0 after the bar" test "$(pixel "$wide" 122 700)" = "#000000"
check "ground from display column 123" test "$(pixel "$wide" 123 700)" = "#555555"
check "ground up to display column 1079" test "$(pixel "$wide" 1079 700)" = "#555555"
check "right border bar" test "$(pixel "$wide" 1080 700)" = "#000000"
check "horizon keeps its rows" test "$(pixel "$wide" 600 641)" = "#FFFFFF"

# A key ends the wait and the program, status 0, within a second.
xdotool windowfocus --sync "$WINDOW"
start_ns=$(date +%s%N)
xdotool key space
wait_for_exit "$PROGRAM_PID" 1
elapsed_ms=$((($(date +%s%N) - start_ns) / 1000000))
check "a key ends the program with status 0 (got $EXIT_STATUS after $elapsed_ms ms)" \
    test "$EXIT_STATUS" = "0"
check "nothing on standard output after a normal end" test ! -s "$E2E_TMP/run.out"

# --scale N opens the window at 320N x 240N.
start_program "$E2E_TMP/scaled" --scale 2
require_window "the scaled window appears"
geometry=$(xdotool getwindowgeometry "$WINDOW" | sed -n 's/.*Geometry: //p')
check "--scale 2 opens 640 x 480 (got $geometry)" test "$geometry" = "640x480"
# Keys pressed before the key wait begins do not count: wait for the finished picture.
check "the scaled picture is drawn" wait_for_pixel "$WINDOW" 639 479 555555
xdotool windowfocus --sync "$WINDOW" key a
wait_for_exit "$PROGRAM_PID" 2
check "the scaled run ends on a key" test "$EXIT_STATUS" = "0"

# --fullscreen covers the 1280 x 1024 screen (even without a window manager): the picture
# is 1280 x 960 with bars of 32 rows above and below; ground rows 180..199 are display rows
# 864..959 of the picture, canvas columns 1..319 display columns 4..1279.
start_program "$E2E_TMP/full" --fullscreen
require_window "the full-screen window appears"
geometry=$(xdotool getwindowgeometry "$WINDOW" | sed -n 's/.*Geometry: //p')
check "--fullscreen covers the screen (got $geometry)" test "$geometry" = "1280x1024"
check "the full-screen picture is drawn" wait_for_pixel "$WINDOW" 1279 991 555555
full="$E2E_TMP/full.png"
import -window "$WINDOW" "$full"
histogram=$(convert "$full" -format %c histogram:info:)
check "full screen: ground 96 rows x 1276 columns" test "$(count_of 555555)" = "$((96 * 1276))"
check "full screen: last picture row is ground" test "$(pixel "$full" 640 991)" = "#555555"
check "full screen: border bar below the picture" test "$(pixel "$full" 640 992)" = "#000000"
check "full screen: canvas column 1 starts at display column 4" \
    test "$(pixel "$full" 3 991)$(pixel "$full" 4 991)" = "#000000#555555"
xdotool windowfocus --sync "$WINDOW" key Escape
wait_for_exit "$PROGRAM_PID" 2
check "the full-screen run ends on Escape like on any key" test "$EXIT_STATUS" = "0"

finish
