#!/usr/bin/env bash
# vornik-render --video: the three containers' streams and lengths (ffprobe), the lossless
# form's frames and sound against the renderer's picture moments and WAV, page flips at
# their moments, and the refusals.
#   video_test.sh VORNIK_RENDER
set -u
render=$1
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
streams() {  # the codecs of a file's streams, then the video's size and frame rate
    ffprobe -v error -show_entries stream=codec_name,width,height,avg_frame_rate \
        -of csv=p=0 "$1" | tr '\n' ' '
}
frames() {  # decoded video frames
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of csv=p=0 "$1"
}

# The scene lasts 2177 FastTicks (its WAV's 179359 samples); with the hold of 2 s its video
# lasts 2177 x 2048 + 2 x 1193180 = 6844856 timer counts: ceil(6844856 x 70 / 1193180) =
# 402 frames.
for container in mp4 webm mkv; do
    "$render" --video "$dir/scene.$container" --scale 1 2>"$dir/err"
    check "scene.$container exit" 0 $?
    check "scene.$container stderr" "" "$(cat "$dir/err")"
    check "scene.$container frames" 402 "$(frames "$dir/scene.$container")"
done
check "mp4 streams" "h264,320,240,70/1 aac,0/0 " "$(streams "$dir/scene.mp4")"
check "webm streams" "vp9,320,240,70/1 opus,0/0 " "$(streams "$dir/scene.webm")"
check "mkv streams" "ffv1,320,240,70/1 flac,0/0 " "$(streams "$dir/scene.mkv")"

# The lossless sound is the WAV's, sample for sample.
"$render" --wav "$dir/scene.wav"
ffmpeg -v error -i "$dir/scene.mkv" -f s16le - >"$dir/decoded.raw"
tail -c +45 "$dir/scene.wav" >"$dir/wav.raw"
check "mkv sound is the WAV's" same "$(cmp -s "$dir/decoded.raw" "$dir/wav.raw" && echo same || echo differs)"
# Every frame of the scene's video is the scaled PNG's picture once the tune has begun:
# the scene draws everything before its first wait. The last frame is the same.
"$render" --png "$dir/scene.png" --scale 1
ffmpeg -v error -i "$dir/scene.png" -f rawvideo -pix_fmt rgb24 - >"$dir/picture.rgb"
ffmpeg -v error -i "$dir/scene.mkv" -f rawvideo -pix_fmt rgb24 - >"$dir/frames.rgb"
size=$((320 * 240 * 3))
check "mkv frame bytes" $((402 * size)) "$(stat -c %s "$dir/frames.rgb")"
for frame in 0 1 200 401; do
    tail -c +$((frame * size + 1)) "$dir/frames.rgb" | head -c $size >"$dir/frame.rgb"
    check "mkv frame $frame is the picture" same \
        "$(cmp -s "$dir/frame.rgb" "$dir/picture.rgb" && echo same || echo differs)"
done

# Pages: page 0 red is shown while page 1 is drawn green; after a wait of one second (18
# system ticks of 32 FastTicks: 576 x 2048 = 1179648 counts, frame ceil(69.2) = 70), page 1
# is shown; after another the run ends at 1152 FastTicks, and the hold makes it
# ceil((2359296 + 2386360) x 70 / 1193180) = 279 frames.
cat >"$dir/pages.vornik" <<'EOF'
SetMode 7
SetFirstPoint 0 0
SetSecondPoint 319 199
DrawLine 4 -1 2
SetMode ,,1,0
SetFirstPoint 0 0
SetSecondPoint 319 199
DrawLine 2 -1 2
WaitForKey 1
SetMode ,,,1
WaitForKey 1
EOF
"$render" --script "$dir/pages.vornik" --video "$dir/pages.mkv" --scale 1
check "pages exit" 0 $?
ffmpeg -v error -i "$dir/pages.mkv" -f rawvideo -pix_fmt rgb24 - >"$dir/pages.rgb"
check "pages frame bytes" $((279 * size)) "$(stat -c %s "$dir/pages.rgb")"
colour_of() {  # the first pixel of frame N, as hex
    tail -c +$(($1 * size + 1)) "$dir/pages.rgb" | head -c 3 | od -An -tx1 | tr -d ' \n'
}
check "frame 0 shows page 0" aa0000 "$(colour_of 0)"
check "frame 69 shows page 0" aa0000 "$(colour_of 69)"
check "frame 70 shows page 1" 00aa00 "$(colour_of 70)"
check "frame 278 shows page 1" 00aa00 "$(colour_of 278)"

# Rate and hold: at 10 Hz with no hold the scene is ceil(4458496 x 10 / 1193180) = 38 frames.
"$render" --video "$dir/short.mkv" --scale 1 --video-rate 10 --video-hold 0
check "rate 10, hold 0: frames" 38 "$(frames "$dir/short.mkv")"

# vornik-video's progress for vornik --record: at its start, at each second of video (10
# frames here) and at the end, "DONE TOTAL" of those 38 frames.
video=$(dirname "$render")/vornik-video
"$video" --video "$dir/progress.mkv" --scale 1 --video-rate 10 --video-hold 0 \
    --progress-fd 3 3>"$dir/progress"
check "progress exit" 0 $?
check "progress lines" "0 38,10 38,20 38,30 38,38 38," "$(tr '\n' , <"$dir/progress")"
# A reader that has gone changes nothing of the video.
"$video" --video "$dir/unread.mkv" --scale 1 --video-rate 10 --video-hold 0 --progress-fd 3 \
    3>&1 >/dev/null | true
check "progress unread: exit" 0 "${PIPESTATUS[0]}"
check "progress unread: frames" 38 "$(frames "$dir/unread.mkv")"
for fd in 9 x -1 "3 3</dev/null"; do
    eval "\"\$video\" --video \"\$dir/x.mkv\" --progress-fd $fd" 2>"$dir/err"
    check "progress descriptor $fd" 2 $?
    check "progress descriptor $fd: message" "vornik-video: invalid progress descriptor \
'${fd%% *}' (expected the number of a descriptor open for writing)" "$(head -1 "$dir/err")"
done

# Refusals: a name without a known ending and standard output are usage errors (2); a
# folder that does not exist is an output error (3), with nothing left behind; --video with
# another output is a usage error.
"$render" --video "$dir/x.avi" 2>/dev/null
check "unknown ending" 2 $?
"$render" --video - 2>/dev/null
check "standard output" 2 $?
"$render" --video "$dir/none/x.mp4" 2>/dev/null
check "missing folder" 3 $?
"$render" --video "$dir/x.mp4" --wav "$dir/x.wav" 2>/dev/null
check "with --wav" 2 $?
check "nothing left" "" "$(ls -A "$dir" | grep -E '^\.vornik|^x\.' || true)"
# A signal while the video is written leaves neither the file nor a temporary.
printf 'SetMode 7\nWaitForKey 600\n' >"$dir/long.vornik"
mkdir "$dir/signal"
"$render" --script "$dir/long.vornik" --video "$dir/signal/long.mp4" --scale 4 &
# Once the temporary is there the video is being written.
for _ in $(seq 100); do
    [[ -n $(ls -A "$dir/signal") ]] && break
    sleep 0.1
done
kill -TERM $!
wait $!
check "signal status" 143 $?
check "signal leaves nothing" "" "$(ls -A "$dir/signal")"

finish_checks video
