#!/usr/bin/env bash
# The renderer's video against ffmpeg's command line encoding the same frames and sound from
# raw RGB and the WAV, with the same codec settings: wall time, frames per second and peak
# memory for each container, interleaved, medians (min to max) of ROUNDS runs.
#
#   bench/video_compare.sh RENDERER [ROUNDS] [SCALE]
#
# The frames are the built-in scene's at SCALE (default 3), decoded once from the lossless
# video; the runs write into a scratch folder that is removed at the end.
set -euo pipefail

renderer=${1:?usage: video_compare.sh RENDERER [ROUNDS] [SCALE]}
rounds=${2:-7}
scale=${3:-3}
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null ||
    { echo "video_compare.sh: needs ffmpeg and ffprobe (Debian package ffmpeg)" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$renderer" --video "$scratch/ref.mkv" --scale "$scale"
"$renderer" --wav "$scratch/ref.wav"
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x \
    "$scratch/ref.mkv")
frames=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=nb_read_frames -of csv=p=0 "$scratch/ref.mkv")
ffmpeg -v error -i "$scratch/ref.mkv" -f rawvideo -pix_fmt rgb24 "$scratch/frames.rgb"
echo "scene at scale $scale: $frames frames of $size, $rounds interleaved rounds"

raw_input=(-f rawvideo -pix_fmt rgb24 -video_size "$size" -framerate 70 -i "$scratch/frames.rgb"
    -i "$scratch/ref.wav")
# The renderer's own settings for each container (video/video_writer.cpp).
ffmpeg_args() {
    case $1 in
        mp4) echo -c:v libx264 -preset veryfast -crf 16 -g 140 -pix_fmt yuv420p \
            -c:a aac -b:a 320k ;;
        webm) echo -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -crf 20 -b:v 0 -row-mt 1 \
            -g 140 -pix_fmt yuv420p -c:a libopus -b:a 256k ;;
        mkv) echo -c:v ffv1 -level 3 -slicecrc 1 -slices 16 -g 140 -pix_fmt bgr0 -c:a flac ;;
    esac
}

# Runs a command under GNU time; prints "seconds peak_kilobytes".
measure() {
    /usr/bin/time -f '%e %M' -o "$scratch/time" "$@" >/dev/null 2>&1
    cat "$scratch/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
minmax() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s to %s", lo, hi }'; }

printf '%-5s %28s %28s %8s %22s\n' container "vornik-render s (fps)" "ffmpeg s (fps)" ratio \
    "peak MB (ours/ffmpeg)"
for container in mp4 webm mkv; do
    : >"$scratch/ours" && : >"$scratch/theirs"
    for ((round = 0; round < rounds; round++)); do
        # Interleaved, the first of a pair alternating.
        if ((round % 2 == 0)); then
            measure "$renderer" --video "$scratch/ours.$container" --scale "$scale" >>"$scratch/ours"
            # shellcheck disable=SC2046
            measure ffmpeg -y -v error "${raw_input[@]}" $(ffmpeg_args "$container") \
                "$scratch/theirs.$container" >>"$scratch/theirs"
        else
            # shellcheck disable=SC2046
            measure ffmpeg -y -v error "${raw_input[@]}" $(ffmpeg_args "$container") \
                "$scratch/theirs.$container" >>"$scratch/theirs"
            measure "$renderer" --video "$scratch/ours.$container" --scale "$scale" >>"$scratch/ours"
        fi
    done
    ours_s=$(cut -d' ' -f1 "$scratch/ours" | median)
    theirs_s=$(cut -d' ' -f1 "$scratch/theirs" | median)
    ours_mb=$(cut -d' ' -f2 "$scratch/ours" | median | awk '{ printf "%.0f", $1 / 1024 }')
    theirs_mb=$(cut -d' ' -f2 "$scratch/theirs" | median | awk '{ printf "%.0f", $1 / 1024 }')
    printf '%-5s %28s %28s %8s %22s\n' "$container" \
        "$ours_s ($(awk -v f="$frames" -v s="$ours_s" 'BEGIN { printf "%.0f", f / s }'); $(cut -d' ' -f1 "$scratch/ours" | minmax))" \
        "$theirs_s ($(awk -v f="$frames" -v s="$theirs_s" 'BEGIN { printf "%.0f", f / s }'); $(cut -d' ' -f1 "$scratch/theirs" | minmax))" \
        "$(awk -v a="$ours_s" -v b="$theirs_s" 'BEGIN { printf "%.2f", a / b }')" \
        "$ours_mb / $theirs_mb"
done
