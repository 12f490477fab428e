#!/bin/bash
# The display failing under the program: a server that never answers, a stopped server, the
# window destroyed by another client and the server gone. A termination signal still ends
# the run with 128 + signal; a destroyed window ends the wait as a closed one does (status 0);
# a lost connection gives one line on standard error and status 4, never Xlib's own report.
# Usage: display_faults_test.sh PATH-TO-VORNIK WINDOW-ACTION-TOOL SILENT-SERVER-TOOL
source "$(dirname "$0")/lib.sh"
VORNIK=$1
WINDOW_ACTION=$2
SILENT_SERVER=$3
export SDL_AUDIODRIVER=dummy

# ---- A display that accepts the connection and never answers.
port=
for candidate in 6074 6075 6076 6077 6078 6079; do
    "$SILENT_SERVER" "$candidate" >"$E2E_TMP/silent.out" 2>/dev/null &
    E2E_PIDS+=("$!")
    for ((i = 0; i < 40; i++)); do
        grep -q ready "$E2E_TMP/silent.out" 2>/dev/null && break
        kill -0 "$!" 2>/dev/null || break
        sleep 0.05
    done
    if grep -q ready "$E2E_TMP/silent.out" 2>/dev/null; then
        port=$candidate
        break
    fi
done
if [[ -z "$port" ]]; then
    fail "a silent display server listens"
else
    for entry in INT:130 TERM:143 HUP:129; do
        signal=${entry%%:*}
        want=${entry##*:}
        : >"$E2E_TMP/silent.out"
        DISPLAY=127.0.0.1:$((port - 6000)) start_program "$E2E_TMP/silent-$signal"
        for ((i = 0; i < 100; i++)); do
            grep -q accepted "$E2E_TMP/silent.out" && break
            sleep 0.05
        done
        sleep 0.2  # into the wait for the server's answer
        kill -"$signal" "$PROGRAM_PID"
        wait_for_exit "$PROGRAM_PID" 3
        check "silent server, SIG$signal: status $want (got $EXIT_STATUS)" test "$EXIT_STATUS" = "$want"
    done
fi

# ---- A stopped X server.
start_xvfb
kill -STOP "$E2E_XVFB_PID"
start_program "$E2E_TMP/stopped"
wait_for_exec "$PROGRAM_PID"
sleep 0.5
kill -TERM "$PROGRAM_PID"
wait_for_exit "$PROGRAM_PID" 3
check "stopped server, SIGTERM: status 143 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 143
kill -CONT "$E2E_XVFB_PID"

# ---- The window destroyed by another client during the wait.
start_program "$E2E_TMP/destroyed"
window=$(wait_for_window) || fail "the window appears"
check "the picture is drawn" wait_for_pixel "$window" 959 719 555555
"$WINDOW_ACTION" destroy "$window" >/dev/null
wait_for_exit "$PROGRAM_PID" 5
check "destroyed window: status 0 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 0
check "destroyed window: nothing on standard error" test ! -s "$E2E_TMP/destroyed.err"

# ---- The X server gone during the wait.
start_program "$E2E_TMP/gone"
window=$(wait_for_window) || fail "the window appears"
check "the picture is drawn" wait_for_pixel "$window" 959 719 555555
kill -KILL "$E2E_XVFB_PID"
wait "$E2E_XVFB_PID" 2>/dev/null
E2E_XVFB_PID=""
wait_for_exit "$PROGRAM_PID" 5
check "lost display: status 4 (got $EXIT_STATUS)" test "$EXIT_STATUS" = 4
check "lost display: one line on standard error" \
    test "$(cat "$E2E_TMP/gone.err")" = "vornik: the connection to the display was lost"
finish
