#!/bin/bash
# The key prompt with the window open, under a terminal: a key in the window or on the
# terminal ends it, closing the window ends it normally, SIGTERM ends it with 143; the
# terminal's mode is always restored and the window goes away.
# Usage: prompt_window_test.sh PATH-TO-ERROR-PROBE WINDOW-ACTION-TOOL
source "$(dirname "$0")/lib.sh"
PROBE=$1
WINDOW_ACTION=$2
start_xvfb

# Starts the probe in a pane and waits for its prompt and window; sets WINDOW and RUN.
start_probe() {  # start_probe NAME
    RUN="$E2E_TMP/$1"
    start_in_pane "$RUN" "$PROBE"
    require_window "$1: the window appears"
    check "$1: the prompt appears" wait_for_prompt
    # The terminal turns raw once the short pause has dropped the pending keystrokes: from
    # then on a key counts.
    check "$1: the terminal is raw while the prompt waits" wait_until is_raw
    check "$1: still waiting" test ! -e "$RUN/status"
}

ended_with() {  # ended_with NAME STATUS
    check "$1: the run ends" wait_for_file "$RUN/status"
    check "$1: status $2 (got $(cat "$RUN/status" 2>/dev/null))" \
        test "$(cat "$RUN/status" 2>/dev/null)" = "$2"
    check "$1: the terminal's mode is restored" is_cooked
    check "$1: the window is gone" test -z "$(xdotool search --name '^VORNIK$')"
}

start_probe window-key
xdotool windowfocus --sync "$WINDOW" key Shift_L
ended_with window-key 1

start_probe terminal-key
tmux -S "$E2E_TMUX_SOCKET" send-keys z
ended_with terminal-key 1
check "terminal-key: the key was not echoed" test -z "$(screen | grep z)"

start_probe window-closed
"$WINDOW_ACTION" close "$WINDOW" >/dev/null
ended_with window-closed 1

start_probe sigterm
kill -TERM "$(cat "$RUN/pid")"
ended_with sigterm 143

finish
