# Shared helpers of the end-to-end tests: a private X server, the program's window, checks.
# Sourced by the test scripts; each script gets its own Xvfb and leaves nothing running.

set -u

E2E_FAILURES=0
E2E_PIDS=()
E2E_XVFB_PID=""
E2E_TMUX_SOCKETS=()
E2E_TMUX_SOCKET=""
PROGRAM_PREFIX=""
E2E_TMP=$(mktemp -d /tmp/vornik-e2e.XXXXXX)
# In a sanitizer build, leaks inside the system's libraries are not the program's.
export LSAN_OPTIONS="suppressions=$(dirname "${BASH_SOURCE[0]}")/lsan.supp:print_suppressions=0"

e2e_cleanup() {
    local pid
    for pid in "${E2E_PIDS[@]}"; do
        kill -KILL "$pid" 2>/dev/null
    done
    local socket
    for socket in "${E2E_TMUX_SOCKETS[@]}"; do
        tmux -S "$socket" kill-server 2>/dev/null
    done
    if [[ -n "$E2E_XVFB_PID" ]]; then
        kill "$E2E_XVFB_PID" 2>/dev/null
        wait "$E2E_XVFB_PID" 2>/dev/null
    fi
    rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    E2E_FAILURES=$((E2E_FAILURES + 1))
}

pass() {
    echo "ok: $*"
}

check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        pass "$what"
    else
        fail "$what"
    fi
}

finish() {
    if ((E2E_FAILURES > 0)); then
        echo "$E2E_FAILURES check(s) failed" >&2
        exit 1
    fi
    exit 0
}

require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "missing tool: $tool" >&2
            exit 1
        fi
    done
}

# Starts Xvfb on a display number it picks itself and exports DISPLAY. The screen is
# 1280 x 1024 unless E2E_SCREEN says otherwise (WIDTHxHEIGHT).
start_xvfb() {
    require_tools Xvfb xdotool
    local number_file="$E2E_TMP/display"
    : >"$number_file"
    # An X server resets itself whenever its last client has gone, and a client that connects
    # during the reset is turned away: a program started just after a check tool left would
    # find no display. A desktop always keeps a client (the window manager); -noreset stands
    # in for it.
    Xvfb -displayfd 9 -screen 0 "${E2E_SCREEN:-1280x1024}x24" -nolisten tcp -noreset \
        9>"$number_file" >"$E2E_TMP/xvfb.log" 2>&1 &
    E2E_XVFB_PID=$!
    local i
    # Up to 20 s: on a loaded machine the server's start-up (it runs xkbcomp) takes its time.
    for ((i = 0; i < 400; i++)); do
        if [[ -s "$number_file" ]]; then
            export DISPLAY=":$(tr -d '\n' <"$number_file")"
            # SDL must find this display and nothing else.
            unset WAYLAND_DISPLAY SDL_VIDEODRIVER
            return 0
        fi
        sleep 0.05
    done
    echo "Xvfb did not start" >&2
    cat "$E2E_TMP/xvfb.log" >&2
    exit 1
}

# Starts the program in the background: start_program OUT-PREFIX ARGS...
# Sets PROGRAM_PID; standard output and error go to OUT-PREFIX.out and .err. A script's
# background job starts with SIGINT ignored, and the program keeps what its parent ignores:
# env gives it SIGINT as a terminal's job has it (and execs the program, same process).
start_program() {
    local prefix=$1
    shift
    env --default-signal=INT "$VORNIK" "$@" </dev/null >"$prefix.out" 2>"$prefix.err" &
    PROGRAM_PID=$!
    PROGRAM_PREFIX=$prefix
    E2E_PIDS+=("$PROGRAM_PID")
}

# Returns once process PID runs the program itself. Until the forked shell has made way for
# the program, a signal would reach that shell, which runs this file's exit trap: the test's
# X server and files would go, and the status would be the shell's.
wait_for_exec() {  # wait_for_exec PID
    local pid=$1 deadline=$((SECONDS + 10))
    until [[ /proc/$pid/exe -ef $VORNIK ]]; do
        if ((SECONDS > deadline)) || ! kill -0 "$pid" 2>/dev/null; then
            return 1
        fi
    done
}

# Prints the id of the program's window once it is mapped (with a title that matches
# TITLE-PATTERN, the plain title unless told); fails after 10 s.
wait_for_window() {  # wait_for_window [TITLE-PATTERN]
    local i id title=${1:-'^VORNIK$'}
    for ((i = 0; i < 200; i++)); do
        id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1)
        if [[ -n "$id" ]]; then
            echo "$id"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# Sets WINDOW to the id of the program's window once it is mapped. A window that never
# appears ends the test here: every later step would only wait for it in vain.
require_window() {  # require_window DESCRIPTION
    if WINDOW=$(wait_for_window); then
        pass "$1"
    else
        fail "$1"
        # What the program said tells a missing display from a slow start.
        if [[ -n "${PROGRAM_PREFIX:-}" && -s "$PROGRAM_PREFIX.err" ]]; then
            echo "standard error of the program:" >&2
            cat "$PROGRAM_PREFIX.err" >&2
        fi
        finish
    fi
}

# Runs COMMAND... every 50 ms until it succeeds; fails when it has not after 10 s.
wait_until() {  # wait_until COMMAND...
    local i
    for ((i = 0; i < 200; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# Waits up to SECONDS for process PID to end; sets EXIT_STATUS (or 'running').
wait_for_exit() {
    local pid=$1 seconds=$2 i
    local steps=$((seconds * 20))
    for ((i = 0; i < steps; i++)); do
        if ! kill -0 "$pid" 2>/dev/null; then
            break
        fi
        sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
        EXIT_STATUS=running
        return 1
    fi
    wait "$pid"
    EXIT_STATUS=$?
    return 0
}

# The picture must have been drawn before a screenshot means anything: wait until the
# bottom-right pixel shows the ground colour.
wait_for_pixel() {  # wait_for_pixel WINDOW X Y HEX
    local window=$1 x=$2 y=$3 want=$4 i got
    for ((i = 0; i < 100; i++)); do
        got=$(import -window "$window" -crop "1x1+$x+$y" +repage -depth 8 txt:- 2>/dev/null |
            grep -o '#[0-9A-F]\{6\}' | head -n 1)
        if [[ "$got" == "#$want" ]]; then
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# ---- A program under a terminal: a tmux pane whose terminal is its standard input and output.

# Runs COMMAND... in a fresh tmux server's pane; writes its pid and, when it ends, its status
# into DIR.
start_in_pane() {  # start_in_pane DIR COMMAND...
    require_tools tmux
    local dir=$1
    shift
    mkdir -p "$dir"
    {
        [[ -n "${DISPLAY:-}" ]] && printf 'export DISPLAY=%q\n' "$DISPLAY"
        printf '%q ' "$@"
        printf '</dev/tty &\n'
        printf 'echo $! >%q\n' "$dir/pid"
        printf 'wait $!\n'
        printf 'echo $? >%q\n' "$dir/status"
        printf 'sleep 600\n'
    } >"$dir/pane.sh"
    E2E_TMUX_SOCKET="$E2E_TMP/tmux-${#E2E_TMUX_SOCKETS[@]}"
    E2E_TMUX_SOCKETS+=("$E2E_TMUX_SOCKET")
    tmux -S "$E2E_TMUX_SOCKET" -f /dev/null new-session -d -x 120 -y 30 "bash $dir/pane.sh"
    PANE_TTY=$(tmux -S "$E2E_TMUX_SOCKET" display -p '#{pane_tty}')
}

screen() { tmux -S "$E2E_TMUX_SOCKET" capture-pane -p 2>/dev/null; }

wait_for_prompt() {
    local i
    for ((i = 0; i < 200; i++)); do
        if screen | grep -q '^Hit any key to return to system'; then
            return 0
        fi
        sleep 0.05
    done
    return 1
}

wait_for_file() {
    local i
    for ((i = 0; i < 100; i++)); do
        [[ -s "$1" ]] && return 0
        sleep 0.05
    done
    return 1
}

terminal_mode() { stty -a -F "$PANE_TTY"; }
is_raw() { terminal_mode | grep -q -- '-icanon' && terminal_mode | grep -q -- '-echo '; }
is_cooked() { terminal_mode | grep -q ' icanon' && terminal_mode | grep -q ' echo '; }

# ---- Sound recorded through SDL's disk audio driver.

# SDL may write whole 512-sample buffers of silence of its own while the device is opened
# and not yet started. Succeeds when RECORDING, after such silence, holds the first COUNT
# bytes of EXPECTED (raw s16 samples); sets SOUND_SKIP to the bytes of silence skipped.
same_sound() {  # same_sound EXPECTED RECORDING COUNT
    local expected=$1 recording=$2 count=$3 first_expected first_recorded
    # cmp against zeros names the first byte that is not 0 (1-based).
    first_expected=$(cmp "$expected" /dev/zero 2>/dev/null | grep -o 'byte [0-9]*' | cut -c6-)
    first_recorded=$(cmp "$recording" /dev/zero 2>/dev/null | grep -o 'byte [0-9]*' | cut -c6-)
    [[ -n "$first_expected" && -n "$first_recorded" ]] || return 1
    SOUND_SKIP=$(((first_recorded - first_expected) / 1024 * 1024))
    ((SOUND_SKIP >= 0)) && cmp -s -i "$SOUND_SKIP:0" -n "$count" "$recording" "$expected"
}

# Waits (up to three times wait_until's limit) until RECORDING holds the whole of EXPECTED,
# as same_sound compares them. The tests' disk driver takes a buffer every 20 ms, slower than
# real time, so that a busy machine or a sanitised build keeps the ring ahead: a tune of a few
# seconds records in about twice its length.
sound_recorded() {  # sound_recorded EXPECTED RECORDING
    [[ -s "$2" ]] && same_sound "$1" "$2" "$(stat -c %s "$1")"
}
whole_sound_recorded() {  # whole_sound_recorded EXPECTED RECORDING
    local i
    for ((i = 0; i < 3; i++)); do
        wait_until sound_recorded "$1" "$2" && return 0
    done
    return 1
}
