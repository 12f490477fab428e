#!/bin/bash
# Text mode in the live program: a script that never sets a graphics mode waits for its key
# on the terminal (raw, without echo, restored afterwards) while its tunes play to their end
# through SDL's disk audio driver, sample for sample the renderer's WAV.
# Without a terminal the window is the text screen: it opens for a text-mode wait or a report
# (and only then), shows the report and the prompt exactly as the renderer's --text-png, and
# takes the key.
# Usage: text_mode_test.sh PATH-TO-VORNIK PATH-TO-VORNIK-RENDER EXAMPLES-DIR
source "$(dirname "$0")/lib.sh"
VORNIK=$1
RENDER=$2
EXAMPLES=$3
require_tools tmux cmp import compare identify convert

"$RENDER" --script "$EXAMPLES/tune.vornik" --wav "$E2E_TMP/tune.wav" ||
    fail "the renderer runs the tune"
tail -c +45 "$E2E_TMP/tune.wav" >"$E2E_TMP/tune.pcm"
wav_bytes=$(stat -c %s "$E2E_TMP/tune.pcm")

# ---- The renderer's text picture of a run that never wrote to the console: 640 x 400, all
# black but the cursor's two rows of 8 pixels in the top-left cell, light grey (AAAAAA).
: >"$E2E_TMP/empty.vks"
"$RENDER" --script "$E2E_TMP/empty.vks" --text-png "$E2E_TMP/empty.png" ||
    fail "the renderer writes the blank text screen"
check "blank text screen: 640 x 400" \
    test "$(identify -format '%w x %h' "$E2E_TMP/empty.png")" = "640 x 400"
check "blank text screen: 16 cursor pixels lit" \
    test "$(convert "$E2E_TMP/empty.png" -crop 8x2+0+13 +repage -format %c histogram:info:- |
        tr -s ' ')" = " 16: (170,170,170) #AAAAAA srgb(170,170,170)"
check "blank text screen: nothing else" test "$(convert "$E2E_TMP/empty.png" -format %c \
    histogram:info:- | tr -s ' ' | cut -d' ' -f2 | sort -n | tr '\n' ' ')" = "16: 255984: "
check "--text-png and --png cannot name one file" test "$("$RENDER" --png "$E2E_TMP/same.png" \
    --text-png "$E2E_TMP/same.png" 2>&1 >/dev/null | head -n 1)" = \
    "vornik-render: options '--png' and '--text-png' name the same file '$E2E_TMP/same.png'"

# ---- Under a terminal, without a display: the key comes from the terminal.
run="$E2E_TMP/terminal"
raw="$E2E_TMP/terminal.raw"
start_in_pane "$run" env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" SDL_DISKAUDIODELAY=20 "$VORNIK" --script "$EXAMPLES/tune.vornik"
# The device may close once the tune is over: the whole tune has been recorded by then.
check "terminal: the whole tune plays" whole_sound_recorded "$E2E_TMP/tune.pcm" "$raw"
sleep 0.5
check "terminal: after the tune the program still waits for its key" test ! -e "$run/status"
check "terminal: the terminal is raw while the wait goes on" is_raw
tmux -S "$E2E_TMUX_SOCKET" send-keys q
check "terminal: a key ends the run" wait_for_file "$run/status"
check "terminal: status 0 (got $(cat "$run/status" 2>/dev/null))" \
    test "$(cat "$run/status" 2>/dev/null)" = 0
check "terminal: the recorded samples are the renderer's ($wav_bytes bytes)" \
    same_sound "$E2E_TMP/tune.pcm" "$raw" "$wav_bytes"
check "terminal: only silence after the renderer's last sample" \
    test -z "$(tail -c +$((SOUND_SKIP + wav_bytes + 1)) "$raw" | tr -d '\000')"
# SDL's disk driver names its file on the terminal; nothing else is written there.
check "terminal: the key was not echoed" test -z "$(screen | grep -v '^CRITICAL:' | grep q)"
check "terminal: the terminal's mode is restored" is_cooked

# ---- A timed wait in text mode lasts its ticks, and a key typed before it does not end it.
run="$E2E_TMP/timed"
printf 'WaitForKey 2\nEndProgram\n' >"$E2E_TMP/timed.vks"
start_in_pane "$run" env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
    SDL_AUDIODRIVER=dummy "$VORNIK" --script "$E2E_TMP/timed.vks"
started=$SECONDS
check "timed: the timed wait ends by itself" wait_for_file "$run/status"
check "timed: status 0 (got $(cat "$run/status" 2>/dev/null))" \
    test "$(cat "$run/status" 2>/dev/null)" = 0
check "timed: it lasted about its 36 ticks ($((SECONDS - started)) s)" \
    test $((SECONDS - started)) -ge 1
check "timed: the terminal's mode is restored" is_cooked

# ---- A job in the terminal's background may not take its keys: without a display its
# text-mode wait ends at once instead of waiting for keys that go to the shell.
run="$E2E_TMP/background"
mkdir -p "$run"
printf 'WaitForKey 0\n' >"$E2E_TMP/background.vks"
{
    echo 'set -m'
    printf '%q ' env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy \
        "$VORNIK" --script "$E2E_TMP/background.vks"
    echo '&'
    printf 'wait $!; echo $? >%q; sleep 600\n' "$run/status"
} >"$run/pane.sh"
E2E_TMUX_SOCKET="$E2E_TMP/tmux-background"
E2E_TMUX_SOCKETS+=("$E2E_TMUX_SOCKET")
tmux -S "$E2E_TMUX_SOCKET" -f /dev/null new-session -d -x 120 -y 30 "bash $run/pane.sh"
check "background: the wait ends at once" wait_for_file "$run/status"
check "background: status 0 (got $(cat "$run/status" 2>/dev/null))" \
    test "$(cat "$run/status" 2>/dev/null)" = 0

# ---- No terminal: the window is the text screen.
start_xvfb

# A run-time error after SetMode 7: the report and the prompt on the text screen, as the
# renderer draws it, and the report's bytes on standard output as ever.
printf 'SetMode 7\nSetFirstPoint 10 10\nPlotPoint\nSetColour 99\n' >"$E2E_TMP/error.vks"
"$RENDER" --script "$E2E_TMP/error.vks" --text-png "$E2E_TMP/error-want.png" --scale 2 \
    >"$E2E_TMP/error-want.out" 2>/dev/null
SDL_AUDIODRIVER=dummy start_program "$E2E_TMP/error" --scale 2 --script "$E2E_TMP/error.vks"
require_window "report: the window shows the text screen"
# The prompt's row is drawn once the window shows the text: its first letter's pixels.
check "report: the prompt is drawn" wait_for_pixel "$WINDOW" 1 $((3 * 16 * 6 / 5 + 8)) AAAAAA
import -window "$WINDOW" "$E2E_TMP/error-got.png"
differing=$(compare -metric AE "$E2E_TMP/error-want.png" "$E2E_TMP/error-got.png" null: 2>&1)
check "report: the window is the renderer's text picture pixel for pixel ($differing differ)" \
    test "$differing" = 0
check "report: the prompt waits" test -z "$(wait_for_exit "$PROGRAM_PID" 1 && echo ended)"
# The prompt's short pause drops the keys pressed in it: the key comes after it.
sleep 0.5
xdotool windowfocus --sync "$WINDOW" key space
wait_for_exit "$PROGRAM_PID" 10
check "report: a key in the window ends the run with status 1 (got $EXIT_STATUS)" \
    test "$EXIT_STATUS" = 1
check "report: standard output has the renderer's bytes" \
    cmp -s "$E2E_TMP/error-want.out" "$E2E_TMP/error.out"

# The tune in text mode: the window opens blank for the wait, the tune plays to its end, and
# the key comes from the window.
raw="$E2E_TMP/window.raw"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" SDL_DISKAUDIODELAY=20 start_program "$E2E_TMP/tune" \
    --script "$EXAMPLES/tune.vornik"
require_window "window: the text-mode wait opens the window"
check "window: the whole tune plays" whole_sound_recorded "$E2E_TMP/tune.pcm" "$raw"
sleep 0.5
check "window: after the tune the program still waits" kill -0 "$PROGRAM_PID"
xdotool windowfocus --sync "$WINDOW" key a
wait_for_exit "$PROGRAM_PID" 10
check "window: a key ends the run with status 0 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 0
check "window: only silence after the renderer's last sample" \
    test -z "$(tail -c +$((SOUND_SKIP + wav_bytes + 1)) "$raw" | tr -d '\000')"

# Under a terminal: a text-mode wait takes its key from the terminal; once a graphics mode
# opens the window the keys come from there and the terminal is itself again. With
# --window-console the window is the text screen under a terminal too.
printf 'WaitForKey 0\nSetMode 7\nWaitForKey 0\n' >"$E2E_TMP/both.vks"
run="$E2E_TMP/both"
start_in_pane "$run" env SDL_AUDIODRIVER=dummy "$VORNIK" --exit-at-end \
    --script "$E2E_TMP/both.vks"
check "both: raw for the text-mode wait" wait_until is_raw
check "both: no window yet" test -z "$(xdotool search --onlyvisible --name '^VORNIK$')"
tmux -S "$E2E_TMUX_SOCKET" send-keys q
require_window "both: the graphics mode opens the window"
check "both: the terminal is cooked again while the window waits" wait_until is_cooked
xdotool windowfocus --sync "$WINDOW" key a
check "both: the window's key ends the run" wait_for_file "$run/status"
check "both: status 0 (got $(cat "$run/status" 2>/dev/null))" \
    test "$(cat "$run/status" 2>/dev/null)" = 0
run="$E2E_TMP/console"
start_in_pane "$run" env SDL_AUDIODRIVER=dummy "$VORNIK" --window-console --script \
    "$E2E_TMP/empty.vks"
check "--window-console: a run without a wait ends without a window" wait_for_file "$run/status"
printf 'WaitForKey 0\n' >"$E2E_TMP/wait.vks"
run="$E2E_TMP/console-wait"
start_in_pane "$run" env SDL_AUDIODRIVER=dummy "$VORNIK" --window-console --script \
    "$E2E_TMP/wait.vks"
require_window "--window-console: the text-mode wait opens the window under a terminal"
check "--window-console: the terminal stays cooked" is_cooked
xdotool windowfocus --sync "$WINDOW" key a
check "--window-console: the window's key ends the run" wait_for_file "$run/status"

# A script with no wait and no report never needs the screen: no window is drawn.
printf 'PlayMelody "t255 l64 c"\nClearScreen -1\nEndProgram\n' >"$E2E_TMP/quiet.vks"
VORNIK_FIRST_FRAME_STAMP=1 SDL_AUDIODRIVER=dummy start_program "$E2E_TMP/quiet" \
    --script "$E2E_TMP/quiet.vks"
wait_for_exit "$PROGRAM_PID" 10
check "quiet: ends with status 0 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 0
check "quiet: no window was drawn" test -z "$(grep first-frame "$E2E_TMP/quiet.err")"

finish
