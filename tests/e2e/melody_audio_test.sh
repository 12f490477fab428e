#!/bin/bash
# The tune in real audio: under Xvfb with SDL's disk audio driver, vornik records exactly
# the samples that vornik-render writes to its WAV, then closes the idle device and still
# waits for its key; a key mid-tune cuts the tune short and ends the program.
# Usage: melody_audio_test.sh PATH-TO-VORNIK PATH-TO-VORNIK-RENDER
source "$(dirname "$0")/lib.sh"
VORNIK=$1
RENDER=$2
require_tools cmp
start_xvfb

# The renderer's recording of the whole tune: 179359 samples after the 44-byte header.
"$RENDER" --wav "$E2E_TMP/tune.wav" || fail "vornik-render writes the WAV"
tail -c +45 "$E2E_TMP/tune.wav" >"$E2E_TMP/tune.pcm"
tune_bytes=$(stat -c %s "$E2E_TMP/tune.pcm")
check "the renderer's tune has 179359 samples" test "$tune_bytes" = "$((2 * 179359))"

export SDL_AUDIODRIVER=disk
# The driver's pause per buffer: about real time (a buffer is 10.7 ms). The device takes what
# the main flow has rendered ahead, and a driver much faster than real time would find the
# ring empty.
export SDL_DISKAUDIODELAY=10

# Whole tune: the device records it and goes idle, the program waits on for its key. The
# last C sounds up to tick 2128, sample 175324; the device closes in the silent gap after
# it, at the end of a 512-sample buffer.
sound_bytes=$((2 * 175324))
export SDL_DISKAUDIOFILE="$E2E_TMP/whole.raw"
start_program "$E2E_TMP/whole"
require_window "the window appears"
recorded_bytes() { stat -c %s "$SDL_DISKAUDIOFILE" 2>/dev/null || echo 0; }
sound_recorded() { (($(recorded_bytes) >= sound_bytes)); }
# The device has closed once its file stops growing for a quarter of a second.
device_closed() {
    local before
    before=$(recorded_bytes)
    sleep 0.25
    test "$(recorded_bytes)" = "$before"
}
wait_until sound_recorded
wait_until device_closed
recorded=$(recorded_bytes)
check "the tune's sound is recorded in full ($recorded bytes)" test "$recorded" -ge "$sound_bytes"
check "the recording is the renderer's tune, sample for sample" \
    same_sound "$E2E_TMP/tune.pcm" "$SDL_DISKAUDIOFILE" "$sound_bytes"
after=$(stat -c %s "$SDL_DISKAUDIOFILE")
sleep 0.3
check "the idle device records nothing more" test "$(stat -c %s "$SDL_DISKAUDIOFILE")" = "$after"
check "after the tune only silence was recorded" \
    test -z "$(tail -c +$((SOUND_SKIP + sound_bytes + 1)) "$SDL_DISKAUDIOFILE" | tr -d '\000')"
check "the program still waits for its key" kill -0 "$PROGRAM_PID"
xdotool windowfocus --sync "$WINDOW" key space
wait_for_exit "$PROGRAM_PID" 5
check "a key ends the program with status 0 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 0

# --mute: no device is opened, so nothing is recorded and nothing is said about it; the
# program waits for its key as ever.
export SDL_DISKAUDIOFILE="$E2E_TMP/muted.raw"
start_program "$E2E_TMP/muted" --mute
require_window "the muted window appears"
sleep 1
check "muted: no audio device opened" test ! -e "$SDL_DISKAUDIOFILE"
check "muted: the program waits for its key" kill -0 "$PROGRAM_PID"
xdotool windowfocus --sync "$WINDOW" key space
wait_for_exit "$PROGRAM_PID" 5
check "muted: a key ends the program with status 0 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 0
check "muted: nothing on standard error" test ! -s "$E2E_TMP/muted.err"

# A key while the tune plays (in real time now): the recording stops short of the tune.
unset SDL_DISKAUDIODELAY
export SDL_DISKAUDIOFILE="$E2E_TMP/cut.raw"
start_program "$E2E_TMP/cut"
require_window "the window appears"
past_a_second() { (($(recorded_bytes) > 96000)); }
wait_until past_a_second
xdotool windowfocus --sync "$WINDOW" key space
wait_for_exit "$PROGRAM_PID" 5
check "a key mid-tune ends the program with status 0 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 0
cut=$(stat -c %s "$SDL_DISKAUDIOFILE")
check "the tune was cut ($cut of $tune_bytes bytes)" test "$cut" -lt "$tune_bytes"
check "the sound before the cut is the tune's" same_sound "$E2E_TMP/tune.pcm" "$SDL_DISKAUDIOFILE" 96000
# The program ends without waiting for SDL to close the device, but only once the cut's fade
# is with the device: none of the last eight samples before the silence reaches a tenth of
# the tune's amplitude (8192), as the end of a buffer cut off at full level would.
ends_in_a_fade() {
    od -An -v -td2 -w2 "$1" | awk '
        { s[NR] = $1 < 0 ? -$1 : $1 } $1 != 0 { last = NR }
        END { if (!last) exit 1; for (i = last - 7; i <= last; ++i) if (s[i] >= 819) exit 1 }'
}
check "the cut recording ends in a fade" ends_in_a_fade "$SDL_DISKAUDIOFILE"
finish
