#!/bin/bash
# The command line: --help, --version, and the usage errors with status 2.
# Usage: command_line_test.sh PATH-TO-VORNIK
source "$(dirname "$0")/lib.sh"
VORNIK=$1

"$VORNIK" --help >"$E2E_TMP/help" 2>&1
check "--help: status 0" test $? = 0
check "--help: usage line" grep -q '^Usage: vornik \[OPTION\]\.\.\.$' "$E2E_TMP/help"
for option in --fullscreen --scale --help --version; do
    check "--help names $option" grep -q -- "$option" "$E2E_TMP/help"
done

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
usage_error "an argument" picture.png
check "unknown option is named" grep -q "unrecognized option '--bogus'" <(
    "$VORNIK" --bogus 2>&1)

finish
