#!/bin/bash
# Under a terminal (tmux) an error report is followed by the key prompt: the terminal goes
# to raw mode without echo, one key ends the run with status 1, and the terminal's mode
# comes back, also when a signal ends the wait.
# Usage: prompt_test.sh PATH-TO-VORNIK
source "$(dirname "$0")/lib.sh"
VORNIK=$1
require_tools tmux

# ---- A key ends the prompt.
run="$E2E_TMP/key"
start_in_pane "$run" env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$VORNIK"
check "the report appears in the terminal" wait_for_prompt
check "the report names error 5" grep -q \
    '^Illegal function call in module VORNIK   at address 0001:0001' <(screen)
check "the report's reason follows it" grep -q \
    '^vornik: scene step 1: Illegal function call (SetMode: cannot open the display' \
    <(screen | grep -v '^$' | grep -A1 '^Illegal function call' | tail -n 1)
check "the prompt is the last line" test "$(screen | grep -v '^$' | tail -n 1)" = \
    "Hit any key to return to system"
# The terminal turns raw once the short pause has dropped the pending keystrokes: from then
# on a key counts.
check "the terminal is raw while the prompt waits" wait_until is_raw
check "the program still waits" test ! -e "$run/status"
tmux -S "$E2E_TMUX_SOCKET" send-keys q
check "a key ends the run" wait_for_file "$run/status"
check "status 1 after the report (got $(cat "$run/status" 2>/dev/null))" \
    test "$(cat "$run/status" 2>/dev/null)" = "1"
check "the key was not echoed" test -z "$(screen | grep -n 'q')"
check "the terminal's mode is restored" is_cooked

# ---- SIGTERM during the prompt: status 143 and the terminal restored.
run="$E2E_TMP/term"
start_in_pane "$run" env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$VORNIK"
check "the prompt appears again" wait_for_prompt
check "raw again" wait_until is_raw
kill -TERM "$(cat "$run/pid")"
check "SIGTERM ends the run" wait_for_file "$run/status"
check "status 143 after SIGTERM (got $(cat "$run/status" 2>/dev/null))" \
    test "$(cat "$run/status" 2>/dev/null)" = "143"
check "the terminal's mode is restored after SIGTERM" is_cooked

finish
