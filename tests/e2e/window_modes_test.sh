#!/bin/bash
# Mode 9 in the window: the 640 x 350 canvas stretched to 4:3, its 64-colour palette, and
# page flipping (drawn on page 1 while page 0 is shown, then page 1 shown).
# Usage: window_modes_test.sh PATH-TO-VORNIK
source "$(dirname "$0")/lib.sh"
VORNIK=$1
require_tools import convert
start_xvfb

script="$E2E_TMP/pages.vornik"
cat >"$script" <<'SCRIPT'
SetMode 9,,1,0
SetFirstPoint 0 0
SetSecondPoint 639 349
DrawLine 4 -1 2
SetMode ,,0
SetFirstPoint 320 0
SetSecondPoint 639 349
DrawLine 2 -1 2
SetFirstPoint 0 175
SetSecondPoint 639 175
DrawLine 14 -1 0
SetColour ,20
WaitForKey 0
SetMode ,,,1
WaitForKey 0
SCRIPT

pixel() {  # pixel IMAGE X Y -> hex colour
    convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n 1
}

start_program "$E2E_TMP/run" --exit-at-end --script "$script"
require_window "the window titled VORNIK appears"
# 960 x 720 shows canvas column c at display columns 3c / 2 .. and canvas row r at display
# rows r x 720 / 350: column 320 starts at display column 480, row 175 covers display rows
# 360 and 361. Colour 0 shows 64-colour value 20, brown AA 55 00.
check "page 0 is shown" wait_for_pixel "$WINDOW" 959 719 00AA00
shot="$E2E_TMP/page0.png"
import -window "$WINDOW" "$shot"
check "left half: index 0 shows brown" test "$(pixel "$shot" 479 100)" = "#AA5500"
check "right half from display column 480 is green" test "$(pixel "$shot" 480 100)" = "#00AA00"
check "display row 359 is above the line" test "$(pixel "$shot" 100 359)" = "#AA5500"
check "display row 360 is the yellow line" test "$(pixel "$shot" 100 360)" = "#FFFF55"
check "display row 361 is the yellow line" test "$(pixel "$shot" 700 361)" = "#FFFF55"
check "display row 362 is below the line" test "$(pixel "$shot" 700 362)" = "#00AA00"
check "page 1's red is not shown" test "$(convert "$shot" -format %c histogram:info: | grep -ci '#AA0000 ')" = "0"

xdotool windowfocus --sync "$WINDOW" key space
check "page 1 is shown after the flip" wait_for_pixel "$WINDOW" 0 0 AA0000
flipped="$E2E_TMP/page1.png"
import -window "$WINDOW" "$flipped"
check "page 1 is red all over" test "$(pixel "$flipped" 959 719)$(pixel "$flipped" 480 360)" = "#AA0000#AA0000"

xdotool windowfocus --sync "$WINDOW" key space
wait_for_exit "$PROGRAM_PID" 2
check "the run ends with status 0 (got $EXIT_STATUS)" test "$EXIT_STATUS" = "0"
finish
