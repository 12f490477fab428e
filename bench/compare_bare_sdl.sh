#!/bin/bash
# Runs vornik and the bare SDL2 baseline side by side under a private Xvfb and prints, from
# the medians of RUNS interleaved runs of each, what vornik costs over the bare program:
#   first frame   launch to the first frame shown (the programs' VORNIK_FIRST_FRAME_STAMP
#                 line against the shell's clock at launch)
#   key to exit   an xdotool key-down to the end of the process
#   waiting CPU   CPU of all threads over 5 s of the key wait after the tune has ended
#                 (/proc/PID/task/*/schedstat, nanoseconds), as a share of one core
#   peak memory   VmHWM just before the key
#
# Usage: compare_bare_sdl.sh [--check] PATH-TO-VORNIK PATH-TO-BARE_SDL [RUNS]
#   --check  exit with status 2 when a figure misses its target
# Needs Xvfb and xdotool. Audio goes through SDL's disk driver into a scratch file.
set -u

check_targets=0
if [[ "${1:-}" == "--check" ]]; then
    check_targets=1
    shift
fi
if (($# < 2)); then
    echo "usage: $0 [--check] PATH-TO-VORNIK PATH-TO-BARE_SDL [RUNS]" >&2
    exit 1
fi
VORNIK=$1
BARE=$2
RUNS=${3:-11}
# The scene's tune lasts about 3.74 s from the first frame; the CPU window starts well after.
TUNE_END_MARGIN_S=5.0
CPU_WINDOW_S=5

for tool in Xvfb xdotool awk; do
    command -v "$tool" >/dev/null || {
        echo "missing tool: $tool" >&2
        exit 1
    }
done

TMP=$(mktemp -d /tmp/vornik-bare-compare.XXXXXX)
XVFB_PID=""
RUN_PID=""
cleanup() {
    [[ -n "$RUN_PID" ]] && kill -KILL "$RUN_PID" 2>/dev/null
    if [[ -n "$XVFB_PID" ]]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    rm -rf "$TMP"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and tells it through fd 9.
: >"$TMP/display"
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$TMP/display" >"$TMP/xvfb.log" 2>&1 &
XVFB_PID=$!
for ((i = 0; i < 100; i++)); do
    [[ -s "$TMP/display" ]] && break
    sleep 0.05
done
[[ -s "$TMP/display" ]] || {
    echo "Xvfb did not start" >&2
    exit 1
}
export DISPLAY=":$(tr -d '\n' <"$TMP/display")"
unset WAYLAND_DISPLAY WAYLAND_SOCKET XDG_RUNTIME_DIR SDL_VIDEODRIVER
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$TMP/audio.raw" VORNIK_FIRST_FRAME_STAMP=1

# Microseconds of the shell's wall clock (EPOCHREALTIME, no process started).
now_us() {
    local t=$EPOCHREALTIME
    echo $((10#${t/./}))
}

cpu_ns() {  # CPU of all threads of PID so far
    local pid=$1 total=0 task run rest
    for task in /proc/"$pid"/task/*/schedstat; do
        read -r run rest <"$task" 2>/dev/null || continue
        total=$((total + run))
    done
    echo "$total"
}

# The stamp line of the program's standard error, read without starting a process.
read_stamp() {  # read_stamp FILE
    local line
    stamp=""
    while read -r line; do
        if [[ "$line" == first-frame-us\ * ]]; then
            stamp=${line#first-frame-us }
            return 0
        fi
    done <"$1"
    return 1
}

abandon_run() {
    echo "$*" >&2
    kill -KILL "$RUN_PID" 2>/dev/null
    wait "$RUN_PID" 2>/dev/null
    RUN_PID=""
    exit 1
}

# One run of PROGRAM; appends "first_frame_us key_to_exit_us cpu_ns wall_ns vmhwm_kb" to OUT.
run_once() {  # run_once PROGRAM OUT
    local program=$1 out=$2 err="$TMP/run.err" start i window
    rm -f "$SDL_DISKAUDIOFILE"
    : >"$err"
    start=$(now_us)
    "$program" </dev/null >"$TMP/run.out" 2>"$err" &
    RUN_PID=$!
    stamp=""
    for ((i = 0; i < 500; i++)); do
        read_stamp "$err" && break
        sleep 0.02
    done
    [[ -n "$stamp" ]] || abandon_run "$program showed no frame within 10 s"
    for ((i = 0; i < 250; i++)); do
        window=$(xdotool search --onlyvisible --name '^VORNIK$' 2>/dev/null | head -n 1)
        [[ -n "$window" ]] && break
        sleep 0.02
    done
    [[ -n "$window" ]] || abandon_run "$program: no window titled VORNIK"
    # Past the end of the tune: the audio device is closed and only the key wait is left.
    sleep "$TUNE_END_MARGIN_S"
    local cpu_a wall_a cpu_b wall_b hwm
    wall_a=$(now_us)
    cpu_a=$(cpu_ns "$RUN_PID")
    sleep "$CPU_WINDOW_S"
    cpu_b=$(cpu_ns "$RUN_PID")
    wall_b=$(now_us)
    hwm=$(awk '/^VmHWM:/ {print $2}' /proc/"$RUN_PID"/status)
    xdotool windowfocus --sync "$window"
    local key_at end_at
    key_at=$(now_us)
    # In the background: xdotool's own wait after the key must not count.
    xdotool key --delay 0 space &
    local key_pid=$!
    # A key that never arrives must not hang the comparison.
    sleep 10 &
    local timer=$! finished=""
    wait -n -p finished "$RUN_PID" "$timer"
    local status=$?
    end_at=$(now_us)
    wait "$key_pid"
    [[ "$finished" == "$RUN_PID" ]] || abandon_run "$program did not end within 10 s of the key"
    kill "$timer" 2>/dev/null
    wait "$timer" 2>/dev/null
    RUN_PID=""
    ((status == 0)) || abandon_run "$program ended with status $status"
    local line
    line="$((stamp - start)) $((end_at - key_at)) $((cpu_b - cpu_a)) $(((wall_b - wall_a) * 1000)) $hwm"
    echo "$line" >>"$out"
    echo "  $(basename "$program"): $line" >&2
}

: >"$TMP/vornik.txt"
: >"$TMP/bare.txt"
echo "run: first_frame_us key_to_exit_us cpu_ns wall_ns vmhwm_kb" >&2
for ((run = 1; run <= RUNS; run++)); do
    echo "run $run" >&2
    # Alternate which program goes first, so neither always runs on a cooler machine.
    if ((run % 2 == 1)); then order="vornik bare"; else order="bare vornik"; fi
    for which in $order; do
        if [[ "$which" == vornik ]]; then program=$VORNIK; else program=$BARE; fi
        run_once "$program" "$TMP/$which.txt"
    done
done

median() {  # median FILE COLUMN
    awk -v c="$2" '{print $c}' "$1" | sort -n | awk '{v[NR] = $1} END {
        if (NR % 2 == 1) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# CPU share of a run in percent of one core.
awk '{printf "%.6f\n", $3 * 100 / $4}' "$TMP/vornik.txt" >"$TMP/vornik.cpu"
awk '{printf "%.6f\n", $3 * 100 / $4}' "$TMP/bare.txt" >"$TMP/bare.cpu"

vf=$(median "$TMP/vornik.txt" 1) bf=$(median "$TMP/bare.txt" 1)
vk=$(median "$TMP/vornik.txt" 2) bk=$(median "$TMP/bare.txt" 2)
vc=$(median "$TMP/vornik.cpu" 1) bc=$(median "$TMP/bare.cpu" 1)
vm=$(median "$TMP/vornik.txt" 5) bm=$(median "$TMP/bare.txt" 5)

awk -v runs="$RUNS" -v vf="$vf" -v bf="$bf" -v vk="$vk" -v bk="$bk" -v vc="$vc" -v bc="$bc" \
    -v vm="$vm" -v bm="$bm" 'BEGIN {
    printf "medians of %d runs each under Xvfb, SDL disk audio\n", runs
    printf "%-14s %12s %12s %14s %10s  %s\n", "", "vornik", "bare", "vornik/bare", "target", ""
    r = vf / bf; printf "%-14s %9.1f ms %9.1f ms %13.3fx %10s  %s\n", "first frame", vf / 1000, bf / 1000, r, "<= 1.05x", (r <= 1.05 ? "ok" : "MISS"); miss += r > 1.05
    r = vk / bk; printf "%-14s %9.1f ms %9.1f ms %13.3fx %10s  %s\n", "key to exit", vk / 1000, bk / 1000, r, "<= 1.05x", (r <= 1.05 ? "ok" : "MISS"); miss += r > 1.05
    d = vc - bc; printf "%-14s %10.3f %% %10.3f %% %+11.3f pp %10s  %s\n", "waiting CPU", vc, bc, d, "<= 0.2 pp", (d <= 0.2 ? "ok" : "MISS"); miss += d > 0.2
    r = vm / bm; printf "%-14s %9.1f MB %9.1f MB %13.3fx %10s  %s\n", "peak memory", vm / 1024, bm / 1024, r, "<= 1.2x", (r <= 1.2 ? "ok" : "MISS"); miss += r > 1.2
    exit (miss > 0 ? 3 : 0) }'
missed=$?
if ((missed == 3 && check_targets == 1)); then
    exit 2
fi
exit 0
