#!/bin/bash
# The end of a live run never hangs and always gives the terminal back. A script that ends
# by itself while the X server hangs (stopped with SIGSTOP) still ends with its status once
# the window's close has had a short bound; and under a terminal (tmux) every way out, a
# normal end, a key or a signal at the error prompt, the display lost at the prompt and
# during a wait or a tune, leaves the terminal in its own mode.
# Usage: run_end_terminal_test.sh PATH-TO-VORNIK
source "$(dirname "$0")/lib.sh"
VORNIK=$1
require_tools tmux
export SDL_AUDIODRIVER=dummy

printf 'SetMode 7\nWaitForKey 1\n' >"$E2E_TMP/wait.vks"
printf 'SetMode 7\nPlayMelody "MF T240 L4 CDEF"\n' >"$E2E_TMP/tune.vks"
printf 'SetMode 7\nSetColour 99\n' >"$E2E_TMP/error.vks"
printf 'SetMode 7\nWaitForKey 0\n' >"$E2E_TMP/forever.vks"
printf 'SetMode 7\nPlayMelody "MF T32 L1 CDEFGAB"\n' >"$E2E_TMP/long-tune.vks"

# ---- The X server hangs as the script ends by itself: the run still ends, with status 0,
# half a second after its end at the most (and not only once the server goes on).
for script in wait tune; do
    start_xvfb
    VORNIK_FIRST_FRAME_STAMP=1 start_program "$E2E_TMP/hung-$script" --exit-at-end \
        --script "$E2E_TMP/$script.vks"
    require_window "the window appears ($script)"
    # Drawing during the run on a server that does not answer blocks until a signal: the
    # server stops once the picture is drawn, and the run has nothing more to draw.
    check "the first frame is drawn ($script)" \
        wait_until grep -q first-frame-us "$E2E_TMP/hung-$script.err"
    kill -STOP "$E2E_XVFB_PID"
    wait_for_exit "$PROGRAM_PID" 4
    check "hung display at the end of the $script script: status 0 (got $EXIT_STATUS)" \
        test "$EXIT_STATUS" = 0
    kill -CONT "$E2E_XVFB_PID"
    kill "$E2E_XVFB_PID"
    wait "$E2E_XVFB_PID" 2>/dev/null
    E2E_XVFB_PID=""
done

# ---- Under a terminal.
# Runs SCRIPT in a tmux pane with the window on a fresh X server; RUN is its folder.
start_case() {  # start_case RUN SCRIPT
    start_xvfb
    # The pane runs it as a background job: SIGINT as a terminal's job has it.
    start_in_pane "$1" env --default-signal=INT "$VORNIK" --exit-at-end --script "$E2E_TMP/$2.vks"
    E2E_PIDS+=("$(cat "$1/pid" 2>/dev/null)")
}
pane_status() { cat "$1/status" 2>/dev/null; }
lose_display() {
    kill -KILL "$E2E_XVFB_PID"
    wait "$E2E_XVFB_PID" 2>/dev/null
    E2E_XVFB_PID=""
}

run="$E2E_TMP/normal"
start_case "$run" wait
check "normal end: the run ends" wait_for_file "$run/status"
check "normal end: status 0 (got $(pane_status "$run"))" test "$(pane_status "$run")" = 0
check "normal end: the terminal's mode is its own" is_cooked

run="$E2E_TMP/prompt-key"
start_case "$run" error
check "error: the prompt appears" wait_for_prompt
check "error: the terminal is raw at the prompt" wait_until is_raw
tmux -S "$E2E_TMUX_SOCKET" send-keys q
check "error: a key ends the run" wait_for_file "$run/status"
check "error: status 1 (got $(pane_status "$run"))" test "$(pane_status "$run")" = 1
check "error: the terminal's mode is restored" is_cooked

run="$E2E_TMP/prompt-signal"
start_case "$run" error
check "signal: the prompt appears" wait_for_prompt
check "signal: raw at the prompt" wait_until is_raw
kill -TERM "$(cat "$run/pid")"
check "signal: SIGTERM ends the run" wait_for_file "$run/status"
check "signal: status 143 (got $(pane_status "$run"))" test "$(pane_status "$run")" = 143
check "signal: the terminal's mode is restored" is_cooked

run="$E2E_TMP/prompt-hung"
start_case "$run" error
check "signal, hung display: the prompt appears" wait_for_prompt
check "signal, hung display: raw at the prompt" wait_until is_raw
kill -STOP "$E2E_XVFB_PID"
kill -INT "$(cat "$run/pid")"
check "signal, hung display: SIGINT ends the run" wait_for_file "$run/status"
check "signal, hung display: status 130 (got $(pane_status "$run"))" \
    test "$(pane_status "$run")" = 130
check "signal, hung display: the terminal's mode is restored" is_cooked
kill -CONT "$E2E_XVFB_PID"
kill "$E2E_XVFB_PID"
wait "$E2E_XVFB_PID" 2>/dev/null
E2E_XVFB_PID=""

for entry in prompt:error wait:forever tune:long-tune; do
    where=${entry%%:*}
    run="$E2E_TMP/lost-$where"
    start_case "$run" "${entry##*:}"
    if [[ $where == prompt ]]; then
        check "display lost at the prompt: the prompt appears" wait_for_prompt
        check "display lost at the prompt: raw at the prompt" wait_until is_raw
    else
        sleep 0.5
    fi
    lose_display
    check "display lost ($where): the run ends" wait_for_file "$run/status"
    check "display lost ($where): status 4 (got $(pane_status "$run"))" \
        test "$(pane_status "$run")" = 4
    check "display lost ($where): the terminal's mode is restored" is_cooked
done
finish
