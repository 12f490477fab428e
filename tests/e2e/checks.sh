# Sourced by the renderer's command-line tests, which need no display: a scratch folder
# `dir` removed at the end, `check NAME EXPECTED ACTUAL`, and `finish_checks NAME`, which
# ends the test with status 1 after any failed check.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
check() {  # check NAME EXPECTED ACTUAL
    if [[ "$2" != "$3" ]]; then
        echo "FAIL $1: expected '$2', got '$3'"
        failures=$((failures + 1))
    fi
}
finish_checks() {  # finish_checks NAME
    if ((failures > 0)); then
        exit 1
    fi
    echo "$1: all checks passed"
    exit 0
}
