#!/bin/bash
# vornik --script: an operation script live in the window, with SDL's disk audio driver as
# the sound card. A script with two tunes and timed waits between them records exactly the
# samples of the renderer's WAV; a script error ends the program before anything is opened;
# a run-time error gives the renderer's report and status; a script that restarts its tune
# a thousand times comes to its end.
# Usage: live_script_test.sh PATH-TO-VORNIK PATH-TO-VORNIK-RENDER
source "$(dirname "$0")/lib.sh"
VORNIK=$1
RENDER=$2
require_tools cmp
start_xvfb
export SDL_AUDIODRIVER=disk

# ---- Script errors: exit 2 and one line, with no window and no sound device opened. A
# display that cannot be reached and a sound file that must not appear show that nothing
# was tried.
printf 'SetMode 7\nPlayMelody "C"\nDrawLine 1 2\n' >"$E2E_TMP/bad.vks"
export SDL_DISKAUDIOFILE="$E2E_TMP/bad.raw"
DISPLAY=:9999 "$VORNIK" --script "$E2E_TMP/bad.vks" </dev/null >"$E2E_TMP/bad.out" 2>"$E2E_TMP/bad.err"
status=$?
check "a script error exits with status 2 (got $status)" test "$status" = 2
check "the error names the file and the line" \
    grep -qx "vornik: $E2E_TMP/bad.vks:3: .*" "$E2E_TMP/bad.err"
check "one line on standard error" test "$(wc -l <"$E2E_TMP/bad.err")" = 1
check "nothing on standard output" test ! -s "$E2E_TMP/bad.out"
check "no sound device was opened" test ! -e "$SDL_DISKAUDIOFILE"
DISPLAY=:9999 "$VORNIK" --script - <"$E2E_TMP/bad.vks" >/dev/null 2>"$E2E_TMP/stdin.err"
status=$?
check "a script error on standard input exits with status 2 (got $status)" test "$status" = 2
check "standard input is named so" grep -qx "vornik: standard input:3: .*" "$E2E_TMP/stdin.err"
DISPLAY=:9999 "$VORNIK" --script "$E2E_TMP/missing.vks" >/dev/null 2>"$E2E_TMP/missing.err"
status=$?
check "a missing script exits with status 2 (got $status)" test "$status" = 2
check "the missing script is named" \
    grep -qx "vornik: $E2E_TMP/missing.vks: No such file or directory" "$E2E_TMP/missing.err"

# ---- Two tunes with timed waits between them: the first wait ends while the first tune
# still plays (the system ticks come from the tone hook), the second tune joins it in the
# foreground, the next wait outlasts it (the timer at its own rate after the tune) and the
# last wait ends in the middle of a long note, which the end of the program cuts.
cat >"$E2E_TMP/two.vks" <<'EOF'
SetMode 7
SetColour 1
ClearScreen 0
PlayMelody "MB T180 O3 L8 CDEFGAB"
WaitForKey 1
PlayMelody "MF L16 GFEDC"
WaitForKey 1
PlayMelody "MB ML T120 L1 C"
WaitForKey 1
EndProgram
EOF
"$RENDER" --script "$E2E_TMP/two.vks" --wav "$E2E_TMP/two.wav" || fail "the renderer runs the script"
tail -c +45 "$E2E_TMP/two.wav" >"$E2E_TMP/two.pcm"
wav_bytes=$(stat -c %s "$E2E_TMP/two.pcm")
# Slower than real time, so that the program's answers to the clock have room to spare on a
# busy machine; the samples do not depend on the pace.
export SDL_DISKAUDIOFILE="$E2E_TMP/two.raw" SDL_DISKAUDIODELAY=20
start_program "$E2E_TMP/two" --exit-at-end --script "$E2E_TMP/two.vks"
wait_for_exit "$PROGRAM_PID" 30
check "the two-tune script ends with status 0 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 0
check "the live samples are the renderer's, sample for sample ($wav_bytes bytes)" \
    same_sound "$E2E_TMP/two.pcm" "$SDL_DISKAUDIOFILE" "$wav_bytes"
check "after the renderer's last sample only silence was recorded" \
    test -z "$(tail -c +$((SOUND_SKIP + wav_bytes + 1)) "$SDL_DISKAUDIOFILE" | tr -d '\000')"
unset SDL_DISKAUDIODELAY

# ---- A run-time error: the renderer's report on standard output and its status.
printf 'SetMode 7\nPlayMelody "MB C"\nPlayMelody "MX"\n' >"$E2E_TMP/fails.vks"
"$RENDER" --script "$E2E_TMP/fails.vks" >"$E2E_TMP/fails.want" 2>/dev/null
want_status=$?
export SDL_DISKAUDIOFILE="$E2E_TMP/fails.raw"
start_program "$E2E_TMP/fails" --scale 2 --script "$E2E_TMP/fails.vks"
# Without a terminal the window shows the report and its key prompt: a key counts once the
# prompt's first letter (text row 3, shown 6/5 as high) is drawn.
require_window "the report's window appears"
check "the prompt waits in the window" wait_for_pixel "$WINDOW" 1 $((3 * 16 * 6 / 5 + 8)) AAAAAA
# The prompt's short pause drops the keys pressed in it: the key comes after it.
sleep 0.5
xdotool windowfocus --sync "$WINDOW" key space
wait_for_exit "$PROGRAM_PID" 10
check "a run-time error ends with the renderer's status $want_status (got $EXIT_STATUS)" \
    test "$EXIT_STATUS" = "$want_status"
check "the report is the renderer's, byte for byte" cmp -s "$E2E_TMP/fails.want" "$E2E_TMP/fails.out"

# ---- A thousand restarts: each foreground tune ends a tick after its call returns, so the
# next call starts the output anew; the key waits end at once without a display (no terminal,
# no window), and the idle device may close and open again in between. Bounded by the wait
# below.
for ((i = 0; i < 1000; i++)); do
    printf 'PlayMelody "MF T255 L64 C"\nWaitForKey 0\n'
done >"$E2E_TMP/restarts.vks"
export SDL_DISKAUDIOFILE="$E2E_TMP/restarts.raw" SDL_DISKAUDIODELAY=1
display=$DISPLAY
unset DISPLAY
start_program "$E2E_TMP/restarts" --script "$E2E_TMP/restarts.vks"
export DISPLAY=$display
wait_for_exit "$PROGRAM_PID" 60
check "a thousand restarts come to the end with status 0 (got $EXIT_STATUS)" \
    test "$EXIT_STATUS" = 0
finish
