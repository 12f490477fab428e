#!/bin/bash
# Runs vornik and the bare SDL2 baseline side by side under a private Xvfb and prints, from
# the medians of RUNS interleaved runs of each, what vornik costs over the bare program (the
# ratios are vornik's figure over the bare program's within a pair of runs: their median,
# minimum and maximum):
#   first frame   launch to the first frame shown (the programs' VORNIK_FIRST_FRAME_STAMP
#                 line against the shell's clock at launch)
#   key to exit   a key-down (from an xdotool already running) to the end of the process,
#                 once the tune has ended and (in runs of their own) while it plays,
#                 DURING_KEY_S after the first frame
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
RUNS=${3:-15}
# The scene's tune lasts about 3.74 s from the first frame; the CPU window starts well after.
TUNE_END_MARGIN_S=5.0
CPU_WINDOW_S=5
# A key while the tune plays: well inside its 3.74 s.
DURING_KEY_S=1.0

for tool in Xvfb xdotool awk; do
    command -v "$tool" >/dev/null || {
        echo "missing tool: $tool" >&2
        exit 1
    }
done

TMP=$(mktemp -d /tmp/vornik-bare-compare.XXXXXX)
mkfifo "$TMP/keys"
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
# -noreset: a server that resets whenever its last client leaves turns away the next run's
# connection during the reset, and the run would find no display.
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$TMP/display" \
    >"$TMP/xvfb.log" 2>&1 &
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
# With WHEN "during" the key comes while the tune plays, and the CPU and memory are not read.
run_once() {  # run_once PROGRAM OUT [WHEN]
    local program=$1 out=$2 when=${3:-after} err="$TMP/run.err" start i window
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
    local cpu_a=0 wall_a=0 cpu_b=0 wall_b=0 hwm=0
    if [[ "$when" == during ]]; then
        # From the first frame, not from the search for the window.
        local until_key=$(((${DURING_KEY_S/./} * 100000 - ($(now_us) - stamp))))
        ((until_key > 0)) && sleep "$(printf '%d.%06d' $((until_key / 1000000)) $((until_key % 1000000)))"
    else
        # Past the end of the tune: the audio device is closed and only the key wait is left.
        sleep "$TUNE_END_MARGIN_S"
        wall_a=$(now_us)
        cpu_a=$(cpu_ns "$RUN_PID")
        sleep "$CPU_WINDOW_S"
        cpu_b=$(cpu_ns "$RUN_PID")
        wall_b=$(now_us)
        hwm=$(awk '/^VmHWM:/ {print $2}' /proc/"$RUN_PID"/status)
    fi
    # The key comes from an xdotool already running, reading its commands from a pipe: the
    # start of a new xdotool process (about 4 ms, and varying) must not count.
    xdotool - <"$TMP/keys" >/dev/null 2>&1 &
    local key_pid=$!
    exec 8>"$TMP/keys"
    xdotool windowfocus --sync "$window"
    # Time for it to have connected to the display and to be waiting for its next command.
    sleep 0.05
    local key_at end_at
    key_at=$(now_us)
    echo "key --delay 0 space" >&8
    # A key that never arrives must not hang the comparison.
    sleep 10 &
    local timer=$! finished=""
    wait -n -p finished "$RUN_PID" "$timer"
    local status=$?
    end_at=$(now_us)
    exec 8>&-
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
: >"$TMP/vornik.during.txt"
: >"$TMP/bare.during.txt"
echo "run: first_frame_us key_to_exit_us cpu_ns wall_ns vmhwm_kb" >&2
for ((run = 1; run <= RUNS; run++)); do
    echo "run $run" >&2
    # Alternate which program goes first, so neither always runs on a cooler machine.
    if ((run % 2 == 1)); then order="vornik bare"; else order="bare vornik"; fi
    for when in after during; do
        for which in $order; do
            if [[ "$which" == vornik ]]; then program=$VORNIK; else program=$BARE; fi
            file="$TMP/$which.txt"
            [[ "$when" == during ]] && file="$TMP/$which.during.txt"
            run_once "$program" "$file" "$when"
        done
    done
done

# CPU share of a run in percent of one core, as a fifth column of the after-tune runs.
for which in vornik bare; do
    awk '{printf "%s %s %s %s %s %.6f\n", $1, $2, $3, $4, $5, $3 * 100 / $4}' "$TMP/$which.txt" \
        >"$TMP/$which.all"
done

# row NAME COLUMN VORNIK-FILE BARE-FILE UNIT TARGET: medians of both, and the pairs' ratios
# (for the CPU share the difference in percentage points instead).
row() {
    paste -d ' ' "$3" "$4" | awk -v name="$1" -v c="$2" -v unit="$5" -v target="$6" '
        function median(a, n,   i, j, t) {
            for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) {
                t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        { n = NR; v[n] = $c; b[n] = $(c + NF / 2)
          q[n] = unit == "pp" ? v[n] - b[n] : (b[n] > 0 ? v[n] / b[n] : 0) }
        END {
            mv = median(v, n); mb = median(b, n); mq = median(q, n)  # sorts q: q[1] is the least
            if (unit == "pp") {
                printf "%-18s %9.3f %% %9.3f %% %+9.3f pp %+8.3f %+8.3f %10s  %s\n", name, mv, mb,
                    mq, q[1], q[n], "<= " target " pp", (mq <= target ? "ok" : "MISS")
            } else {
                s = unit == "ms" ? 1000 : 1024
                printf "%-18s %9.1f %s %9.1f %s %10.3fx %7.3fx %7.3fx %10s  %s\n", name, mv / s,
                    unit, mb / s, unit, mq, q[1], q[n], "<= " target "x", (mq <= target ? "ok" : "MISS")
            }
            exit mq > target
        }'
}

missed=0
printf 'medians of %d interleaved pairs under Xvfb, SDL disk audio; ratios within a pair\n' "$RUNS"
printf '%-18s %12s %12s %11s %8s %8s %10s\n' "" vornik bare ratio min max target
row "first frame" 1 "$TMP/vornik.all" "$TMP/bare.all" ms 1.05 || missed=1
row "key to exit" 2 "$TMP/vornik.all" "$TMP/bare.all" ms 1.05 || missed=1
row "key during tune" 2 "$TMP/vornik.during.txt" "$TMP/bare.during.txt" ms 1.10 || missed=1
row "waiting CPU" 6 "$TMP/vornik.all" "$TMP/bare.all" pp 0.2 || missed=1
row "peak memory" 5 "$TMP/vornik.all" "$TMP/bare.all" MB 1.2 || missed=1
if ((missed == 1 && check_targets == 1)); then
    exit 2
fi
exit 0
