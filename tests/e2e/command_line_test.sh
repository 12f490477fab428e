#!/bin/bash
# The command line: --help, --version, and the usage errors with status 2.
# Usage: command_line_test.sh PATH-TO-VORNIK
source "$(dirname "$0")/lib.sh"
VORNIK=$1

"$VORNIK" --help >"$E2E_TMP/help" 2>&1
check "--help: status 0" test $? = 0
check "--help: usage line" grep -q '^Usage: vornik \[OPTION\]\.\.\. \[FILE\]$' "$E2E_TMP/help"
for option in --fullscreen --scale --volume --mute --record-keys --record --video-rate --video-hold --help \
    --version; do
    check "--help names $option" grep -q -- "$option" "$E2E_TMP/help"
done

check "-h is --help" cmp -s "$E2E_TMP/help" <("$VORNIK" -h 2>&1)
for option in --help --version; do
    "$VORNIK" "$option" >/dev/full 2>"$E2E_TMP/full.err"
    status=$?
    check "$option to a full disk: status 3 (got $status)" test "$status" = 3
    check "$option to a full disk: the reason" \
        grep -qx 'vornik: write error: No space left on device' "$E2E_TMP/full.err"
done
check "-V is --version" test "$("$VORNIK" -V)" = "$("$VORNIK" --version)"
check "--help points at the man pages" grep -q 'man vornik' "$E2E_TMP/help"

version=$("$VORNIK" --version)
check "--version: status 0" test $? = 0
check "--version: 'vornik' and a version number (got '$version')" \
    grep -qE '^vornik [0-9]+\.[0-9]+\.[0-9]+$' <<<"$version"

usage_error() {  # usage_error DESCRIPTION ARGS...: status 2, message and hint on stderr only
    local what=$1
    shift
    env -u DISPLAY "$VORNIK" "$@" </dev/null >"$E2E_TMP/out" 2>"$E2E_TMP/err"
    local status=$?
    check "$what: status 2 (got $status)" test "$status" = "2"
    check "$what: nothing on standard output" test ! -s "$E2E_TMP/out"
    check "$what: message on standard error" grep -q '^vornik: ' "$E2E_TMP/err"
    check "$what: hint to --help" grep -q "^Try 'vornik --help' for more information.$" \
        "$E2E_TMP/err"
}
usage_error "unknown option" --bogus
usage_error "--scale without a number" --scale
usage_error "--scale 0" --scale 0
usage_error "--scale 17" --scale 17
usage_error "--scale x" --scale=x
usage_error "two arguments" a.vornik b.vornik
usage_error "an option twice" --scale 2 --scale 3
usage_error "--volume 101" --volume 101
usage_error "--volume -1" --volume=-1
usage_error "--volume x" --volume x
usage_error "--volume with --mute" --volume 50 --mute
usage_error "--mute with a value" --mute=1
usage_error "a flag with a value" --fullscreen=yes
usage_error "--record-keys without a name" --record-keys=
# A key log that cannot be written ends the program before anything is shown.
env -u DISPLAY "$VORNIK" --record-keys "$E2E_TMP/no/such/folder/run.keys" </dev/null \
    >"$E2E_TMP/out" 2>"$E2E_TMP/err"
status=$?
check "--record-keys into a missing folder: status 2 (got $status)" test "$status" = 2
check "--record-keys into a missing folder: the reason" grep -qx \
    "vornik: cannot write '$E2E_TMP/no/such/folder/run.keys': No such file or directory" \
    "$E2E_TMP/err"
# The same wording as vornik-render's, message for message.
for case in "--bogus|unrecognized option '--bogus'" \
    "--fulscreen|unrecognized option '--fulscreen' (did you mean '--fullscreen'?)" \
    "a.vornik b.vornik|unexpected argument 'b.vornik' (one script file at most, after 'a.vornik')" \
    "--scale|option '--scale' requires an argument" \
    "--fullscreen --fullscreen|option '--fullscreen' given more than once"; do
    args=${case%%|*}
    # shellcheck disable=SC2086
    check "'$args' says: ${case#*|}" grep -qx "vornik: ${case#*|}" <(env -u DISPLAY "$VORNIK" $args 2>&1)
done

# A script as the plain argument is the same as --script: the same script error, nothing
# opened.
printf 'SetMode 7\nDrawLine 1\n' >"$E2E_TMP/bad.vornik"
env -u DISPLAY "$VORNIK" --script "$E2E_TMP/bad.vornik" >/dev/null 2>"$E2E_TMP/by_option"
check "a script as the plain argument: status 2" test "$(env -u DISPLAY "$VORNIK" "$E2E_TMP/bad.vornik" 2>"$E2E_TMP/by_operand" >/dev/null; echo $?)" = 2
check "a script as the plain argument: the same message" cmp -s "$E2E_TMP/by_option" "$E2E_TMP/by_operand"

# vornik --script: a run-time error gives the report on standard output and, on standard
# error, the line that says where and why, as vornik-render's does (no display is needed
# for a tune).
printf 'AssignInt N 1\nPlayMelody "o7"\n' |
    env -u DISPLAY "$VORNIK" --script - >"$E2E_TMP/out" 2>"$E2E_TMP/err"
check "--script error: status 1" test $? = 1
printf '\r\nIllegal function call in module VORNIK   at address 0000:0002\r\n' >"$E2E_TMP/report"
check "--script error: the report on standard output" cmp -s "$E2E_TMP/report" "$E2E_TMP/out"
check "--script error: where and why on standard error" test "$(cat "$E2E_TMP/err")" = \
    "vornik: standard input:2: Illegal function call (PlayMelody: melody command O 7 is out of range 0 to 6)"

# No descriptors left for the platform's wake pipe (standard input, output and error take the
# four allowed but one): a start-up error with its reason, before any window. A sanitizer's
# run-time needs descriptors of its own (it reads the process's maps) and cannot be tried so.
few_descriptors() {  # few_descriptors ARGS...: the program with four descriptors allowed
    (
        exec >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null
        for fd in /proc/$BASHPID/fd/*; do
            fd=${fd##*/}
            if ((fd > 2)); then eval "exec $fd>&-"; fi
        done
        ulimit -n 4
        exec env -u DISPLAY "$VORNIK" "$@"
    )
}
if ! grep -q __asan_init "$VORNIK"; then
    few_descriptors --mute
    status=$?
    check "no descriptors: status 255 (got $status)" test "$status" = 255
    check "no descriptors: the reason on standard error" \
        grep -qx 'vornik: cannot start: pipe2: Too many open files' "$E2E_TMP/err"
fi

finish
