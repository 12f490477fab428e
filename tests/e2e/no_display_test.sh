#!/bin/bash
# Without a display the scene's first step fails: the error 5 report on standard output,
# status 1, and one line on standard error that says where and why.
# Usage: no_display_test.sh PATH-TO-VORNIK
source "$(dirname "$0")/lib.sh"
VORNIK=$1

expected="$E2E_TMP/expected"
printf '\r\nIllegal function call in module VORNIK   at address 0001:0001\r\n' >"$expected"

env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$VORNIK" \
    </dev/null >"$E2E_TMP/out" 2>"$E2E_TMP/err"
status=$?
check "no display: status 1 (got $status)" test "$status" = "1"
check "no display: the error 5 report bytes on standard output" cmp -s "$expected" "$E2E_TMP/out"
check "no display: one line on standard error" test "$(wc -l <"$E2E_TMP/err")" = "1"
check "no display: the line says where and why" grep -q \
    '^vornik: scene step 1: Illegal function call (SetMode: cannot open the display: .*display' \
    "$E2E_TMP/err"

# A video driver the user asks for is honoured; when it cannot start, SDL's message says so.
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$VORNIK" \
    </dev/null >"$E2E_TMP/out2" 2>"$E2E_TMP/err2"
status=$?
check "unusable driver: status 1 (got $status)" test "$status" = "1"
check "unusable driver: the error 5 report bytes" cmp -s "$expected" "$E2E_TMP/out2"
check "unusable driver: SDL's message on standard error" \
    grep -q '^vornik: scene step 1: .*cannot open the display: .*x11' "$E2E_TMP/err2"

# Standard output closed or a broken pipe: no crash, the run still ends with status 1.
env -u DISPLAY -u WAYLAND_DISPLAY "$VORNIK" </dev/null >&- 2>/dev/null
status=$?
check "closed standard output: status 1 (got $status)" test "$status" = "1"
env -u DISPLAY -u WAYLAND_DISPLAY "$VORNIK" </dev/null 2>/dev/null | true
status=${PIPESTATUS[0]}
check "broken pipe: status 1 (got $status)" test "$status" = "1"
# A full disk: the report cannot be written; nothing else changes.
if [[ -c /dev/full ]]; then
    env -u DISPLAY -u WAYLAND_DISPLAY "$VORNIK" </dev/null >/dev/full 2>/dev/null
    status=$?
    check "full disk: status 1 (got $status)" test "$status" = "1"
fi

finish
