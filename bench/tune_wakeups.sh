#!/bin/bash
# How often vornik's threads wake while the scene's tune plays and the program waits for its
# key: the voluntary context switches of all its threads (each a wake-up after a sleep) and
# their CPU time over WINDOW_S seconds from 0.5 s after the first frame, as wake-ups a second
# and CPU points (per cent of one core). RUNS runs; prints each and the median.
#
# Usage: tune_wakeups.sh PATH-TO-VORNIK [RUNS] [VORNIK-OPTION...]
#   e.g. tune_wakeups.sh build/app/vornik 9 --mute
# The audio configuration comes from the environment (SDL_AUDIODRIVER=disk, =dummy, ...).
set -u
VORNIK=$1
RUNS=${2:-9}
shift 2 || shift $#
WINDOW_S=2
TMP=$(mktemp -d /tmp/vornik-wakeups.XXXXXX)
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$TMP/display" \
    >/dev/null 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null; rm -rf "$TMP"' EXIT
for ((i = 0; i < 200; i++)); do
    [[ -s "$TMP/display" ]] && break
    sleep 0.05
done
export DISPLAY=":$(tr -d '\n' <"$TMP/display")"
export SDL_DISKAUDIOFILE="$TMP/audio.raw"

switches_and_cpu() {  # PID: voluntary switches and CPU nanoseconds over all threads
    local pid=$1 task switches=0 cpu=0 v c
    for task in /proc/"$pid"/task/*; do
        v=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status" 2>/dev/null) || continue
        c=$(awk '{print $1}' "$task/schedstat" 2>/dev/null) || continue
        switches=$((switches + ${v:-0}))
        cpu=$((cpu + ${c:-0}))
    done
    echo "$switches $cpu"
}

results=()
for ((run = 0; run < RUNS; run++)); do
    "$VORNIK" "$@" >/dev/null 2>&1 &
    pid=$!
    for ((i = 0; i < 200; i++)); do
        xdotool search --onlyvisible --pid "$pid" --name '^VORNIK$' >/dev/null 2>&1 && break
        sleep 0.02
    done
    sleep 0.5
    read -r s0 c0 < <(switches_and_cpu "$pid")
    t0=$(date +%s%N)
    sleep "$WINDOW_S"
    read -r s1 c1 < <(switches_and_cpu "$pid")
    t1=$(date +%s%N)
    kill "$pid"
    wait "$pid" 2>/dev/null
    line=$(awk -v s=$((s1 - s0)) -v c=$((c1 - c0)) -v t=$((t1 - t0)) \
        'BEGIN { printf "%.0f %.2f", s * 1e9 / t, 100 * c / t }')
    echo "run $run: $line (wake-ups/s, CPU points)"
    results+=("$line")
done
printf '%s\n' "${results[@]}" | sort -n -k1 | awk '{w[NR] = $1} END {print "median wake-ups/s:", w[int((NR + 1) / 2)]}'
printf '%s\n' "${results[@]}" | sort -n -k2 | awk '{c[NR] = $2} END {print "median CPU points:", c[int((NR + 1) / 2)]}'
