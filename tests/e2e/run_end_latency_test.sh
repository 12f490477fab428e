#!/bin/bash
# A live run ends at once whatever it is busy with: during a foreground tune, a background
# tune blocked on its full queue, an endless turtle and a long run of fills, the close
# button and a window destroyed from outside end it as a close does (status 0), a lost X
# connection with status 4, and SIGINT, SIGTERM and SIGHUP with 128 + signal, well within
# the signal watcher's 250 ms grace (the main flow answers itself). --max-seconds ends it
# with status 4 and one line.
# With LIVE_END_RUNS=N in the environment each case runs N times and a table of the time
# from the request to the process's end (median and max, in ms) is printed.
# Usage: run_end_latency_test.sh PATH-TO-VORNIK WINDOW-ACTION-TOOL
source "$(dirname "$0")/lib.sh"
VORNIK=$1
WINDOW_ACTION=$2
RUNS=${LIVE_END_RUNS:-1}
export SDL_AUDIODRIVER=dummy

# ---- The states: each script is busy for far longer than a case takes.
printf 'SetMode 7\nPlayMelody "MF T32 L1 CDEFGABCDEFGAB"\n' >"$E2E_TMP/foreground.vks"
printf 'SetMode 7\nPlayMelody "MB T32 L1 %s"\n' "$(printf 'CDEFGAB%.0s' {1..6})" \
    >"$E2E_TMP/background.vks"
{
    echo 'SetMode 7'
    echo 'Assign A0 "r1l1"'
    for ((i = 1; i <= 40; i++)); do
        echo "Assign A$i \"X\" + ref(A$((i - 1))) + \"X\" + ref(A$((i - 1)))"
    done
    echo 'RunTurtle "X" + ref(A40)'
} >"$E2E_TMP/turtle.vks"
{
    echo 'SetMode 7'
    awk 'BEGIN { for (i = 0; i < 300000; i++)
        printf "ClearScreen 0\nSetFirstPoint 160 100\nFloodFill %d 15\n", i % 14 + 1 }'
} >"$E2E_TMP/fill.vks"

# Runs STATE's script, takes the request ACTION to it once it is busy, and sets STATUS and
# LATENCY_MS (from the request to the process's end).
measure() {  # measure STATE ACTION
    local state=$1 action=$2 stamp window
    start_xvfb
    env --default-signal=INT "$VORNIK" --script "$E2E_TMP/$state.vks" </dev/null \
        >"$E2E_TMP/out" 2>"$E2E_TMP/err" &
    PROGRAM_PID=$!
    E2E_PIDS+=("$PROGRAM_PID")
    STATUS=none
    LATENCY_MS=none
    if ! window=$(wait_for_window); then
        kill -KILL "$PROGRAM_PID"
        wait "$PROGRAM_PID" 2>/dev/null
        return
    fi
    sleep 0.4  # well into the tune, the turtle or the fills
    # A run that does not answer is ended after 5 s.
    (sleep 5 && kill -KILL "$PROGRAM_PID" 2>/dev/null) &
    local watchdog=$!
    case $action in
        close | destroy) stamp=$("$WINDOW_ACTION" "$action" "$window") ;;
        lost)
            stamp=${EPOCHREALTIME/./}
            kill -KILL "$E2E_XVFB_PID"
            ;;
        *)
            stamp=${EPOCHREALTIME/./}
            kill -"$action" "$PROGRAM_PID"
            ;;
    esac
    { wait "$PROGRAM_PID"; } 2>/dev/null
    STATUS=$?
    local ended=${EPOCHREALTIME/./}
    kill "$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null
    LATENCY_MS=$(((ended - stamp) / 1000))
    if [[ -n "$E2E_XVFB_PID" ]]; then
        kill "$E2E_XVFB_PID" 2>/dev/null
        E2E_XVFB_PID=""
    fi
    # The servers killed meanwhile, without the shell's notices of them.
    { wait; } 2>/dev/null
}

declare -A want=([close]=0 [destroy]=0 [lost]=4 [INT]=130 [TERM]=143 [HUP]=129)
if ((RUNS > 1)); then
    printf '%-11s %-8s %8s %8s\n' state request median max
fi
for state in foreground background turtle fill; do
    for action in close destroy lost INT TERM HUP; do
        latencies=()
        for ((run = 0; run < RUNS; run++)); do
            measure "$state" "$action"
            latencies+=("$LATENCY_MS")
            if [[ "$STATUS" != "${want[$action]}" ]]; then
                fail "$state, $action: status ${want[$action]} (got $STATUS)"
                break
            fi
            # Before the main flow answered, a close went unnoticed until the tune's end (or
            # for ever) and a signal waited for the watcher's grace of 250 ms. A close ends
            # the process through the normal end, whose exit takes its time under a
            # sanitizer with a large script in memory.
            bound_ms=200
            [[ $action == close || $action == destroy || $action == lost ]] && bound_ms=1000
            if ((LATENCY_MS > bound_ms)); then
                fail "$state, $action: the run ends within $bound_ms ms (took $LATENCY_MS ms)"
                break
            fi
        done
        if ((RUNS == 1)); then
            pass "$state, $action: status $STATUS after $LATENCY_MS ms"
        else
            sorted=($(printf '%s\n' "${latencies[@]}" | sort -n))
            printf '%-11s %-8s %8s %8s\n' "$state" "$action" "${sorted[$((${#sorted[@]} / 2))]}" \
                "${sorted[-1]}"
        fi
    done
done

# ---- The time limit.
start_xvfb
started=${EPOCHREALTIME/./}
"$VORNIK" --script "$E2E_TMP/turtle.vks" --max-seconds 0.5 </dev/null >"$E2E_TMP/limit.out" \
    2>"$E2E_TMP/limit.err"
status=$?
took_ms=$(((${EPOCHREALTIME/./} - started) / 1000))
check "--max-seconds 0.5: status 4 (got $status)" test "$status" = 4
check "--max-seconds 0.5: the run ends after 0.5 s (took $took_ms ms)" \
    test "$took_ms" -ge 500 -a "$took_ms" -lt 2000
check "--max-seconds: one line says so" \
    test "$(cat "$E2E_TMP/limit.err")" = "vornik: the run passed --max-seconds 0.5 and was stopped"
finish
