#!/bin/bash
# The end of a script run live: the examples that draw and end without a key wait keep their
# picture in the window (the renderer's picture, pixel for pixel), the title says that the
# script has ended, and a key, or a click, then ends the program with status 0.
# --exit-at-end ends at once, as the original did; a script that ends on the text console
# has nothing to show and ends at once too.
# Usage: live_end_test.sh PATH-TO-VORNIK PATH-TO-VORNIK-RENDER EXAMPLES-DIR
source "$(dirname "$0")/lib.sh"
VORNIK=$1
RENDER=$2
EXAMPLES=$3
require_tools import compare xdotool
start_xvfb
export SDL_AUDIODRIVER=dummy

ended_title='^VORNIK - the script has ended \(a key or a click closes\)$'
for example in fill turtle; do
    "$RENDER" --script "$EXAMPLES/$example.vornik" --png "$E2E_TMP/$example.want.png" --scale 2 ||
        fail "$example: the renderer's picture"
    start_program "$E2E_TMP/$example" --scale 2 "$EXAMPLES/$example.vornik"
    if ! window=$(wait_for_window "$ended_title"); then
        fail "$example: the window stays, titled as ended"
        cat "$E2E_TMP/$example.err" >&2
        continue
    fi
    pass "$example: the window stays, titled as ended"
    # The same picture as the renderer's, once it is drawn (a second for a busy machine).
    sleep 1
    import -window "$window" "$E2E_TMP/$example.shot.png"
    differing=$(compare -metric AE "$E2E_TMP/$example.want.png" "$E2E_TMP/$example.shot.png" \
        null: 2>&1)
    check "$example: the window shows the final picture ($differing pixels differ)" \
        test "$differing" = 0
    check "$example: still running after the script's end" kill -0 "$PROGRAM_PID"
    if [[ $example == fill ]]; then
        xdotool windowfocus --sync "$window" key space
    else
        xdotool mousemove --window "$window" 100 100 click 1
    fi
    wait_for_exit "$PROGRAM_PID" 5
    check "$example: a $([[ $example == fill ]] && echo key || echo click) ends it with status 0 (got $EXIT_STATUS)" \
        test "$EXIT_STATUS" = 0
done

# --exit-at-end, and a script that ends on the text console: the program ends by itself.
start_program "$E2E_TMP/at_end" --exit-at-end "$EXAMPLES/fill.vornik"
wait_for_exit "$PROGRAM_PID" 10
check "--exit-at-end ends with the script (got $EXIT_STATUS)" test "$EXIT_STATUS" = 0
printf 'SetMode 7\nDrawLine 4 -1 2\nSetMode 0\n' >"$E2E_TMP/text.vornik"
start_program "$E2E_TMP/text" "$E2E_TMP/text.vornik"
wait_for_exit "$PROGRAM_PID" 10
check "a script that ends on the text console ends with it (got $EXIT_STATUS)" \
    test "$EXIT_STATUS" = 0
finish
