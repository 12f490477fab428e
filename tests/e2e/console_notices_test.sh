#!/bin/bash
# The platform's notices on the window's text screen: when no terminal stands for the
# console, the window shows them where the console's text goes, as the renderer's text picture
# of the same bytes (the line, then CR LF) draws them, and standard error still has them.
# While a graphics mode shows they wait, the picture undisturbed, for the next text screen.
# Also the run from a desktop entry: no terminal, no controlling terminal, nothing kept of
# the standard streams; the text-mode tune plays to its end and waits for a key in a window.
# Usage: console_notices_test.sh PATH-TO-VORNIK PATH-TO-VORNIK-RENDER TEXT-SCREEN-PROBE
#        EXAMPLES-DIR DESKTOP-ENTRY
source "$(dirname "$0")/lib.sh"
VORNIK=$1
RENDER=$2
PROBE=$3
EXAMPLES=$4
DESKTOP_ENTRY=$5
require_tools import compare cmp setsid
start_xvfb

# Whether the window shows the picture in PNG, pixel for pixel. A change back to text mode
# closes the graphics mode's window and opens another: the one shown now is looked at.
window_is() {
    WINDOW=$(xdotool search --onlyvisible --name '^VORNIK$' | tail -n 1)
    [[ -n "$WINDOW" ]] && import -window "$WINDOW" "$E2E_TMP/shown.png" &&
        [[ "$(compare -metric AE "$1" "$E2E_TMP/shown.png" null: 2>&1)" == 0 ]]
}

# The first line of standard error in PREFIX.err that says MATCH, without its line feed; the
# console writes it followed by CR LF.
stderr_line() {  # stderr_line PREFIX MATCH
    grep -m 1 -- "$2" "$1.err"
}

# Runs a script with no sound card (a driver that does not exist stands for one) and no
# terminal, at --scale 2 unless ARGS say otherwise, and waits for its window.
run_silent() {  # run_silent NAME SCRIPT-TEXT [ARGS...]
    local name=$1 text=$2
    shift 2
    printf '%s' "$text" >"$E2E_TMP/$name.vks"
    SDL_AUDIODRIVER=no-such-driver start_program "$E2E_TMP/$name" "${@:---scale=2}" \
        --script "$E2E_TMP/$name.vks"
    require_window "$name: the window shows the text screen"
}

# Ends the run from the window and checks its status.
end_with_key() {  # end_with_key NAME STATUS
    check "$1: the program still waits" kill -0 "$PROGRAM_PID"
    xdotool windowfocus --sync "$WINDOW" key a
    wait_for_exit "$PROGRAM_PID" 10
    check "$1: a key ends the run with status $2 (got $EXIT_STATUS)" test "$EXIT_STATUS" = "$2"
}

# ---- The wait is shown first and the notice comes during it (the device opens once the
# main flow waits): the keeper's notice is drawn while the wait goes on.
run_silent wait $'PlayMelody "mb t255 l64 c"\nWaitForKey 0\n'
check "wait: standard error has the notice" \
    wait_until grep -q 'no audio device' "$E2E_TMP/wait.err"
"$PROBE" "$(stderr_line "$E2E_TMP/wait" 'no audio device')"$'\r\n' 2 "$E2E_TMP/wait-want.png"
check "wait: the notice is on the window's text screen as the renderer draws its bytes" \
    wait_until window_is "$E2E_TMP/wait-want.png"
end_with_key wait 0
check "wait: standard error has that one line" test "$(wc -l <"$E2E_TMP/wait.err")" = 1

# ---- The notice comes while a graphics mode shows (the second note waits for the device's
# open): it is kept, and written once the text mode that follows has cleared its screen.
run_silent graphics $'SetMode 7\nPlayMelody "t255 l64 cc"\nSetMode 0\nWaitForKey 0\n'
"$PROBE" "$(stderr_line "$E2E_TMP/graphics" 'no audio device')"$'\r\n' 2 \
    "$E2E_TMP/graphics-want.png"
check "graphics: the kept notice is on the text screen after the graphics mode" \
    wait_until window_is "$E2E_TMP/graphics-want.png"
end_with_key graphics 0

# ---- A run-time error in graphics mode: the notice that came before it (in the tune) stands
# before the report and the prompt, in the order they came.
run_silent report $'SetMode 7\nPlayMelody "t255 l64 cc"\nSetColour 99\n'
wait_until test -s "$E2E_TMP/report.out"
report_bytes=$(
    cat "$E2E_TMP/report.out"
    echo .
)
report_screen="$(stderr_line "$E2E_TMP/report" 'no audio device')"$'\r\n'${report_bytes%.}
"$PROBE" "$report_screen"$'\r\nHit any key to return to system' 2 "$E2E_TMP/report-want.png"
check "report: the notice, the report and the prompt on the text screen in that order" \
    wait_until window_is "$E2E_TMP/report-want.png"
sleep 0.5  # the prompt's short pause drops the keys pressed in it
end_with_key report 1

# ---- A notice of the main flow: a scale that does not fit the screen is limited when the
# window opens for the text-mode wait, and the first text screen shown says so.
run_silent scale $'WaitForKey 0\n' --scale=16
check "scale: standard error has the notice" grep -q 'does not fit the screen' "$E2E_TMP/scale.err"
scale=$(grep -o 'opening it at scale [0-9]*' "$E2E_TMP/scale.err" | grep -o '[0-9]*$')
"$PROBE" "$(stderr_line "$E2E_TMP/scale" 'does not fit the screen')"$'\r\n' "${scale:-0}" \
    "$E2E_TMP/scale-want.png"
check "scale: the notice is on the window's text screen at the scale it names ($scale)" \
    wait_until window_is "$E2E_TMP/scale-want.png"
end_with_key scale 0

# ---- As from the desktop entry, its Exec line on the example: a session of its own,
# standard input, output and error on /dev/null. The tune plays to its end (the disk driver's
# samples are the renderer's) and the program waits for a key in a window.
exec_line=$(sed -n 's/^Exec=//p' "$DESKTOP_ENTRY")
check "desktop: the entry runs the program on the file it is given ($exec_line)" \
    test "$exec_line" = "vornik %f"
"$RENDER" --script "$EXAMPLES/tune.vornik" --wav "$E2E_TMP/tune.wav" ||
    fail "the renderer runs the tune"
tail -c +45 "$E2E_TMP/tune.wav" >"$E2E_TMP/tune.pcm"
wav_bytes=$(stat -c %s "$E2E_TMP/tune.pcm")
raw="$E2E_TMP/desktop.raw"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" SDL_DISKAUDIODELAY=20 \
    setsid env --default-signal=INT "$VORNIK" "$EXAMPLES/tune.vornik" \
    </dev/null >/dev/null 2>&1 &
PROGRAM_PID=$!
E2E_PIDS+=("$PROGRAM_PID")
require_window "desktop: the text-mode wait opens a window"
check "desktop: the program has no controlling terminal" \
    test "$(ps -o tty= -p "$PROGRAM_PID" | tr -d ' ')" = "?"
check "desktop: the whole tune plays" whole_sound_recorded "$E2E_TMP/tune.pcm" "$raw"
sleep 0.5
end_with_key desktop 0
check "desktop: only silence after the renderer's last sample" \
    test -z "$(tail -c +$((SOUND_SKIP + wav_bytes + 1)) "$raw" | tr -d '\000')"

finish
