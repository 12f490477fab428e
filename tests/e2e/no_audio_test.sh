#!/bin/bash
# No audio device: the picture and the key wait work as ever, and one line on standard
# error says that the tune plays without sound.
# Usage: no_audio_test.sh PATH-TO-VORNIK
source "$(dirname "$0")/lib.sh"
VORNIK=$1
require_tools import
start_xvfb

# A driver that does not exist stands for a machine without a sound card.
export SDL_AUDIODRIVER=no-such-driver
start_program "$E2E_TMP/run"
require_window "the window appears"
check "the picture is drawn" wait_for_pixel "$WINDOW" 959 719 555555
# The tune lasts 3.74 s on the system clock from the moment the picture shows; the wait goes
# on after it. Without a device nothing outside marks the tune's end: wait out its length.
sleep 4
check "the program still waits for its key" kill -0 "$PROGRAM_PID"
xdotool windowfocus --sync "$WINDOW" key space
wait_for_exit "$PROGRAM_PID" 2
check "a key ends the program with status 0 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 0
check "one notice on standard error" test "$(grep -c 'no audio device' "$E2E_TMP/run.err")" = 1
check "nothing else on standard error" test "$(wc -l <"$E2E_TMP/run.err")" = 1
check "nothing on standard output" test ! -s "$E2E_TMP/run.out"

# SDL's own choice of driver: on a machine without a sound card ALSA fails, and its library's
# error lines must not reach standard error; at most the program's one notice does.
unset SDL_AUDIODRIVER
start_program "$E2E_TMP/default"
require_window "the window appears with the default audio driver"
check "the picture is drawn with the default audio driver" \
    wait_for_pixel "$WINDOW" 959 719 555555
xdotool windowfocus --sync "$WINDOW" key space
wait_for_exit "$PROGRAM_PID" 5
check "default audio driver: status 0 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 0
check "default audio driver: no ALSA library lines" \
    test "$(grep -c 'ALSA lib' "$E2E_TMP/default.err")" = 0
check "default audio driver: at most one line on standard error" \
    test "$(wc -l <"$E2E_TMP/default.err")" -le 1
finish
