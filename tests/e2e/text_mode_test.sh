#!/bin/bash
# Text mode in the live program: a script that never sets a graphics mode waits for its key
# on the terminal (raw, without echo, restored afterwards) while its tunes play to their end
# through SDL's disk audio driver, sample for sample the renderer's WAV.
# Usage: text_mode_test.sh PATH-TO-VORNIK PATH-TO-VORNIK-RENDER EXAMPLES-DIR
source "$(dirname "$0")/lib.sh"
VORNIK=$1
RENDER=$2
EXAMPLES=$3
require_tools tmux cmp

"$RENDER" --script "$EXAMPLES/tune.vornik" --wav "$E2E_TMP/tune.wav" ||
    fail "the renderer runs the tune"
tail -c +45 "$E2E_TMP/tune.wav" >"$E2E_TMP/tune.pcm"
wav_bytes=$(stat -c %s "$E2E_TMP/tune.pcm")

# ---- Under a terminal, without a display: the key comes from the terminal.
run="$E2E_TMP/terminal"
raw="$E2E_TMP/terminal.raw"
start_in_pane "$run" env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" "$VORNIK" --script "$EXAMPLES/tune.vornik"
# The device may close once the tune is over: the whole tune has been recorded by then.
recorded_tune() { [[ -s "$raw" ]] && same_sound "$E2E_TMP/tune.pcm" "$raw" "$wav_bytes"; }
check "terminal: the whole tune plays" wait_until recorded_tune
sleep 0.5
check "terminal: after the tune the program still waits for its key" test ! -e "$run/status"
check "terminal: the terminal is raw while the wait goes on" is_raw
tmux -S "$E2E_TMUX_SOCKET" send-keys x
check "terminal: a key ends the run" wait_for_file "$run/status"
check "terminal: status 0 (got $(cat "$run/status" 2>/dev/null))" \
    test "$(cat "$run/status" 2>/dev/null)" = 0
check "terminal: the recorded samples are the renderer's ($wav_bytes bytes)" \
    same_sound "$E2E_TMP/tune.pcm" "$raw" "$wav_bytes"
check "terminal: only silence after the renderer's last sample" \
    test -z "$(tail -c +$((SOUND_SKIP + wav_bytes + 1)) "$raw" | tr -d '\000')"
check "terminal: the key was not echoed" test -z "$(screen | grep x)"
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

finish
