#!/usr/bin/env bash
# Hostile bytes on the command line and in scripts: both programs show them in their
# messages as \xHH (control bytes, invalid UTF-8, characters that reorder text), never raw,
# and keep printable UTF-8 as it is. And a script too big for the memory the programs may
# take: "out of memory" and status 3, not an abort.
set -u
render=$1
vornik=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
cd "$dir" || exit 1

# check NAME EXPECTED-PART -- COMMAND...: the command's standard error holds EXPECTED-PART
# and no byte that a terminal would act on (a control byte other than the line end, a byte
# that is not well-formed UTF-8, a C1 control or a direction mark).
check() {
    local name=$1 expected=$2
    shift 3
    env -u DISPLAY -u WAYLAND_DISPLAY "$@" >/dev/null 2>err </dev/null
    if ! grep -qF -- "$expected" err; then
        echo "FAIL $name: expected '$expected' in: $(od -c err | head -5)"
        failures=$((failures + 1))
    fi
    if ! python3 -c '
import sys, unicodedata
data = open("err", "rb").read()
text = data.decode("utf-8")  # raises on a byte that is not well-formed UTF-8
bad = [c for c in text if c != "\n" and unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp")]
sys.exit(1 if bad else 0)
' 2>/dev/null; then
        echo "FAIL $name: raw bytes reach the terminal: $(od -c err | head -5)"
        failures=$((failures + 1))
    fi
}

esc=$'\e]0;PWNED\a'
for program in "$render" "$vornik"; do
    p=$(basename "$program")
    check "$p: title sequence in --scale" "invalid scale '\\x1B]0;PWNED\\x07'" -- "$program" --scale "$esc"
    check "$p: invalid UTF-8 in --scale" "invalid scale '\\xFF\\xC3('" -- "$program" --scale $'\xff\xc3('
    check "$p: C1 control in an option" "unrecognized option '--\\xC2\\x9B31m'" -- "$program" $'--\xc2\x9b31m'
    check "$p: right-to-left override" "invalid scale '1\\xE2\\x80\\xAE2'" -- "$program" --scale $'1\xe2\x80\xae2'
    check "$p: script name with escapes" "$p: no\\x1B[2Jsuch: No such file or directory" -- "$program" --script $'no\e[2Jsuch'
    check "$p: printable UTF-8 kept" "$p: caf"$'\xc3\xa9'": No such file or directory" -- "$program" --script $'caf\xc3\xa9'
done

# Script arguments and names, in the parser's messages, and a script's name in a run-time
# error's notice.
printf 'SetMode 7\nSetColour \e]0;PWNED\a\n' >colour.vornik
check "bad whole number" "colour.vornik:2: '\\x1B]0;PWNED\\x07' is not a whole number" -- "$render" --script colour.vornik
printf 'DrawCircle 1\xff\x9b 1\n' >radius.vornik
check "bad real" "radius.vornik:1: '1\\xFF\\x9B' is not a decimal number" -- "$render" --script radius.vornik
printf 'SetMode 1,\xc2\x9b\n' >list.vornik
check "bad list value" "list.vornik:1: '\\xC2\\x9B' is not a whole number" -- "$render" --script list.vornik
printf 'Set\x1bMode 7\n' >name.vornik
check "bad operation" "name.vornik:1: unknown operation 'Set\\x1BMode'" -- "$render" --script name.vornik
printf 'SetMode 7\nSetFirstPoint 1 1\nDrawLine 1 -1 7\n' >$'run\e[31m.vornik'
check "run-time notice" "run\\x1B[31m.vornik:3: Illegal function call" -- "$render" --script $'run\e[31m.vornik'
check "output name" "cannot write nodir/\\x07.png" -- "$render" --png $'nodir/\a.png'
check "video name" "cannot write nodir/\\x07.mp4" -- "$render" --video $'nodir/\a.mp4'

# 60 MB of empty literals under an address-space bound of twice that: the parse cannot have
# the memory it needs. (The sanitisers' run-time needs terabytes of address space.)
if ! ldd "$vornik" 2>/dev/null | grep -q 'lib[at]san'; then
    python3 -c 'open("huge.vornik", "w").write("Assign A " + "\"\"+" * 20000000 + "\"\"\n")'
    for program in "$render" "$vornik"; do
        p=$(basename "$program")
        env -u DISPLAY -u WAYLAND_DISPLAY prlimit --as=120000000 "$program" --script huge.vornik >/dev/null 2>err
        status=$?
        if [[ $status != 3 || $(cat err) != "$p: out of memory" ]]; then
            echo "FAIL $p out of memory: status $status, $(head -c 300 err)"
            failures=$((failures + 1))
        fi
    done
fi

exit $((failures > 0))
