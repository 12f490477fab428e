#!/bin/bash
# Closing the window ends the wait like a key (status 0); SIGTERM, SIGINT and SIGHUP end
# the run at any moment with status 128 + signal and take the window away; the wait costs
# next to no CPU.
# Usage: close_and_signals_test.sh PATH-TO-VORNIK WINDOW-ACTION-TOOL
source "$(dirname "$0")/lib.sh"
VORNIK=$1
WINDOW_ACTION=$2
start_xvfb

# CPU time of all threads of PID, in nanoseconds.
cpu_ns() {
    local total=0 task
    for task in /proc/"$1"/task/*; do
        total=$((total + $(awk '{print $1}' "$task/schedstat")))
    done
    echo "$total"
}

# PID is quiet once a quarter of a second costs it under 1 ms of CPU: the start-up and the
# tune are over (without a sound card the tune's clock costs about 20 ms a second).
cpu_quiet() {  # cpu_quiet PID
    local before
    before=$(cpu_ns "$1")
    sleep 0.25
    (($(cpu_ns "$1") - before < 1000000))
}

# ---- The window closed during the wait: a normal end.
start_program "$E2E_TMP/close"
require_window "the window appears"
check "the picture is drawn" wait_for_pixel "$WINDOW" 959 719 555555
wait_until cpu_quiet "$PROGRAM_PID"
before=$(cpu_ns "$PROGRAM_PID")
sleep 2  # the span measured
after=$(cpu_ns "$PROGRAM_PID")
cpu_ms=$(((after - before) / 1000000))
# Busy polling would cost 2000 ms here; a wait that blocks on its events next to nothing.
check "waiting costs next to no CPU ($cpu_ms ms in 2 s)" test "$cpu_ms" -lt 40
"$WINDOW_ACTION" close "$WINDOW" >/dev/null
wait_for_exit "$PROGRAM_PID" 2
check "closing the window ends the run with status 0 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 0
check "nothing on standard output" test ! -s "$E2E_TMP/close.out"

# ---- Termination signals during the wait.
for entry in TERM:143 INT:130 HUP:129; do
    signal=${entry%%:*}
    want=${entry##*:}
    start_program "$E2E_TMP/$signal"
    require_window "the window appears ($signal)"
    wait_for_pixel "$WINDOW" 959 719 555555
    kill -"$signal" "$PROGRAM_PID"
    wait_for_exit "$PROGRAM_PID" 2
    check "SIG$signal during the wait: status $want (got $EXIT_STATUS)" test "$EXIT_STATUS" = "$want"
    check "SIG$signal: the window is gone" test -z "$(xdotool search --name '^VORNIK$')"
done

# ---- SIGTERM while the program is still starting.
for delay in 0.01 0.05; do
    start_program "$E2E_TMP/early"
    wait_for_exec "$PROGRAM_PID"
    sleep "$delay"
    kill -TERM "$PROGRAM_PID"
    wait_for_exit "$PROGRAM_PID" 2
    check "SIGTERM after $delay s: status 143 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 143
done
check "no window is left behind" test -z "$(xdotool search --name '^VORNIK$')"

# ---- Signals that the parent set to be ignored stay ignored: nohup's SIGHUP, and SIGINT
# of a background job of a script (this one), which the program is started as here.
nohup "$VORNIK" </dev/null >"$E2E_TMP/nohup.out" 2>"$E2E_TMP/nohup.err" &
PROGRAM_PID=$!
E2E_PIDS+=("$PROGRAM_PID")
require_window "the window appears (nohup, background job)"
wait_for_pixel "$WINDOW" 959 719 555555
kill -HUP "$PROGRAM_PID"
kill -INT "$PROGRAM_PID"
sleep 0.5
check "SIGHUP under nohup and SIGINT of a background job are ignored" kill -0 "$PROGRAM_PID"
kill -TERM "$PROGRAM_PID"
wait_for_exit "$PROGRAM_PID" 2
check "SIGTERM still ends it: status 143 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 143

finish
