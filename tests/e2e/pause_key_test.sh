#!/bin/bash
# The pause key in the window: the Pause key (and Ctrl+NumLock) stops a script at its
# melody's next poll while the tune plays on; the next ordinary key goes on with it, and is
# swallowed: it does not end the key wait that follows.
# Usage: pause_key_test.sh PATH-TO-VORNIK
source "$(dirname "$0")/lib.sh"
VORNIK=$1
require_tools import
start_xvfb
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$E2E_TMP/pause.raw"

# Two whole notes in the foreground (1200 FastTicks, 2.06 s each): the melody returns near
# the end of the first, at its poll there, and then paints the picture red.
cat >"$E2E_TMP/pause.vks" <<'EOF'
SetMode 7
PlayMelody "MF ML T120 L1 C C"
SetFirstPoint 0 0
SetSecondPoint 319 199
DrawLine 4 -1 2
WaitForKey 0
EOF

# One run per way of asking for the pause.
for keys in Pause ctrl+Num_Lock; do
    start_program "$E2E_TMP/pause" --exit-at-end --script "$E2E_TMP/pause.vks"
    require_window "the window appears ($keys)"
    xdotool windowfocus --sync "$WINDOW" key "$keys"
    # Past the melody's poll (2.06 s) and the end of the tune (4.1 s): still black.
    sleep 5
    check "$keys: the program stands still" kill -0 "$PROGRAM_PID"
    check "$keys: the picture is not yet painted" wait_for_pixel "$WINDOW" 480 360 000000
    check "$keys: the tune played on to its end" \
        test "$(stat -c %s "$SDL_DISKAUDIOFILE")" -ge $((2 * 48000 * 4))
    xdotool windowfocus --sync "$WINDOW" key space
    check "$keys: a key ends the pause and the script goes on" \
        wait_for_pixel "$WINDOW" 480 360 AA0000
    sleep 0.3
    check "$keys: the key wait after the pause waits for a key of its own" kill -0 "$PROGRAM_PID"
    xdotool windowfocus --sync "$WINDOW" key space
    wait_for_exit "$PROGRAM_PID" 5
    check "$keys: the next key ends the program with status 0 (got $EXIT_STATUS)" \
        test "$EXIT_STATUS" = 0
done
finish
